/*
 * Checks the short message that rises at the bottom of a host widget, holds, fades out and deletes
 * itself. The presenter creates it as a child of the host and tracks the current one; a new
 * message deletes the previous one at once. The tests watch toasts through guarded pointers, which
 * turn null on deletion, and find the animations by object name. They run in real time, so the
 * waits are chosen to land within a given phase.
 */
#include "Quillet/App/ToastPresenter.h"

#include "Quillet/App/QuilletStyle.h"

#include <QAbstractAnimation>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class ToastPresenterTest : public ::testing::Test
{
protected:
    // The fixed 800 by 600 size is what the positions expected below are worked out from: center x
    // at 400, bottom edge at 600.
    void SetUp() override
    {
        host = std::make_unique<QWidget>();
        host->resize(800, 600);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }

    // Light or dark is set through the window color of the host's palette alone, so the presenter
    // has to judge the appearance from the host and not from a system setting.
    void setAppearance(bool dark)
    {
        QPalette palette = host->palette();
        palette.setColor(
            QPalette::Window, dark ? QColor(0x32, 0x32, 0x32) : QColor(0xEC, 0xEC, 0xEC));
        host->setPalette(palette);
    }

    static QLabel *labelOf(QWidget *toast) { return toast->findChild<QLabel *>(); }
    static double opacityOf(QWidget *toast)
    {
        return qobject_cast<QGraphicsOpacityEffect *>(toast->graphicsEffect())->opacity();
    }
    // Five seconds covers fade-in, hold and fade-out together; deletion, not mere hiding, ends the
    // wait.
    static bool waitGone(const QPointer<QWidget> &toast)
    {
        return QTest::qWaitFor([&] { return toast.isNull(); }, 5000);
    }

    std::unique_ptr<QWidget> host;
};

} // namespace

TEST_F(ToastPresenterTest, RisesAndFadesInAtTheBottomCentre)
{
    ToastPresenter presenter(host.get());
    EXPECT_EQ(presenter.currentToast(), nullptr);
    presenter.show(QStringLiteral("Text copied"), true);

    QPointer<QWidget> toast = presenter.currentToast();
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->parentWidget(), host.get());
    QLabel *label = labelOf(toast);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Text copied"));
    EXPECT_EQ(label->pos(), QPoint(12, 6));
    // The label sits at (12, 6), so the same padding on the far sides adds 24 across and 12 down.
    EXPECT_EQ(toast->size(), label->size() + QSize(24, 12));
    EXPECT_EQ(toast->x(), qRound(400 - toast->width() / 2.0));
    // It starts 56 points above the host's bottom edge, transparent.
    EXPECT_EQ(toast->geometry().bottom() + 1, 600 - 56);
    EXPECT_EQ(opacityOf(toast), 0);

    // Ease-out over 0.18 seconds, opacity and position together.
    auto *fadeIn = toast->findChild<QParallelAnimationGroup *>(QStringLiteral("fadeIn"));
    ASSERT_NE(fadeIn, nullptr);
    EXPECT_EQ(fadeIn->duration(), 180);
    ASSERT_EQ(fadeIn->animationCount(), 2);
    for (int i = 0; i < 2; ++i) {
        auto *animation = qobject_cast<QPropertyAnimation *>(fadeIn->animationAt(i));
        ASSERT_NE(animation, nullptr);
        EXPECT_EQ(animation->duration(), 180);
        const QEasingCurve curve = animation->easingCurve();
        EXPECT_EQ(curve.type(), QEasingCurve::BezierSpline);
        // toCubicSpline() lists two control points and the end point. The first lies on the start
        // and the second is level with the end, so the motion starts at speed and slows to a stop.
        EXPECT_EQ(curve.toCubicSpline(),
            (QList<QPointF> { QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1) }));
    }

    // The group is read until it reports Stopped, so it must not delete itself on finishing.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return fadeIn->state() == QAbstractAnimation::Stopped; }, 2000));
    EXPECT_EQ(opacityOf(toast), 1);
    EXPECT_EQ(toast->geometry().bottom() + 1, 600 - 70);
    EXPECT_EQ(toast->x(), qRound(400 - toast->width() / 2.0));

    // Then it holds, fades out over 0.2 seconds and goes.
    QPointer<QPropertyAnimation> fadeOut;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The assignment inside the condition is intended: it keeps the animation as soon as
            // it is found. The toast is tested first because it may vanish between polls, and the
            // fade-out itself lasts just 200 ms.
            return toast
                && (fadeOut = toast->findChild<QPropertyAnimation *>(QStringLiteral("fadeOut")));
        },
        3000));
    EXPECT_EQ(fadeOut->duration(), 200);
    EXPECT_TRUE(waitGone(toast));
    EXPECT_EQ(presenter.currentToast(), nullptr);
}

TEST_F(ToastPresenterTest, AccentForResultsRedForFailuresInEitherAppearance)
{
    ToastPresenter presenter(host.get());
    struct Case
    {
        bool dark;
        bool accent;
        QColor text;
    };
    // The accent is the same in light and dark, while the failure red changes with the appearance,
    // from 3B/30 to 45/3A in green and blue.
    const Case cases[] = {
        { false, true, QuilletStyle::accent() },
        { true, true, QuilletStyle::accent() },
        { false, false, QColor(0xFF, 0x3B, 0x30) },
        { true, false, QColor(0xFF, 0x45, 0x3A) },
    };
    for (const Case &c : cases) {
        // Set before show(), so the new toast picks its color with the appearance already in
        // place.
        setAppearance(c.dark);
        presenter.show(QStringLiteral("No text found"), c.accent);
        ASSERT_TRUE(presenter.currentToast());
        EXPECT_EQ(labelOf(presenter.currentToast())->palette().color(QPalette::WindowText), c.text)
            << c.text.name().toStdString();
    }
}

TEST_F(ToastPresenterTest, ANewToastReplacesTheShownOneAtOnce)
{
    ToastPresenter presenter(host.get());
    presenter.show(QStringLiteral("First"), true);
    QPointer<QWidget> first = presenter.currentToast();
    // Half a second is past the 180 ms fade-in, so the first toast is replaced during its hold.
    QTest::qWait(500);
    ASSERT_TRUE(first);

    presenter.show(QStringLiteral("Second"), false);
    QPointer<QWidget> second = presenter.currentToast();
    EXPECT_TRUE(first.isNull()); // no fade: gone with the call
    ASSERT_TRUE(second);
    EXPECT_EQ(labelOf(second)->text(), QStringLiteral("Second"));
    // One label left in the host means the old toast was really deleted and not just hidden.
    EXPECT_EQ(host->findChildren<QLabel *>().size(), 1);

    // The first toast's fade-out would have begun and ended by now; the second one stays.
    QTest::qWait(950);
    ASSERT_TRUE(second);
    EXPECT_EQ(presenter.currentToast(), second.data());
    // 950 ms after its own show() the second toast must still be at full opacity, so a shorter
    // hold time would break this check.
    EXPECT_EQ(opacityOf(second), 1);
    EXPECT_TRUE(waitGone(second));
    EXPECT_EQ(presenter.currentToast(), nullptr);
}

TEST_F(ToastPresenterTest, NothingAppearsOnceTheHostIsGone)
{
    ToastPresenter presenter(host.get());
    presenter.show(QStringLiteral("Shown"), true);
    QPointer<QWidget> toast = presenter.currentToast();
    // The toast is a child of the host, so it is destroyed within this call and no event loop is
    // needed.
    host.reset();
    EXPECT_TRUE(toast.isNull());
    EXPECT_EQ(presenter.host(), nullptr);
    // With its host gone, the presenter must treat show() as a no-op; a toast without a parent
    // would become a window of its own.
    presenter.show(QStringLiteral("Lost"), true);
    EXPECT_EQ(presenter.currentToast(), nullptr);
}

TEST_F(ToastPresenterTest, APresenterDestroyedMidToastLeavesTheToastToFinish)
{
    QPointer<QWidget> toast;
    {
        ToastPresenter presenter(host.get());
        presenter.show(QStringLiteral("Copied"), true);
        toast = presenter.currentToast();
    }
    // The toast belongs to the host, so it survives the presenter. Its hold and fade-out must
    // therefore not depend on a timer or callback that dies with the presenter.
    ASSERT_TRUE(toast);
    EXPECT_TRUE(waitGone(toast));
}

TEST(ToastPresenter, CopyLabelGroupsTheCountInTheUsersLocale)
{
    struct Case
    {
        const char *locale;
        qint64 count;
        QString label;
    };
    // The same count is grouped with a comma or a dot depending on the locale, 1 has nothing to
    // group, and 1234567 needs two separators.
    const Case cases[] = {
        { "en_US", 1234, QStringLiteral("Copied · #1,234") },
        { "de_DE", 1234, QStringLiteral("Copied · #1.234") },
        { "en_US", 1, QStringLiteral("Copied · #1") },
        { "en_US", 1234567, QStringLiteral("Copied · #1,234,567") },
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            ToastPresenter::formattedCopyLabel(c.count, QLocale(QString::fromLatin1(c.locale))),
            c.label)
            << c.locale << " " << c.count;
    // Without a locale argument the system's is used, so the expected text is computed the same
    // way and holds on any machine.
    EXPECT_EQ(ToastPresenter::formattedCopyLabel(42),
        QStringLiteral("Copied · #") + QLocale::system().toString(42));
}
