#include "Quillet/App/CaptureCoordinator.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

// The coordinator's own alert carries the product's name as the user reads it, not the process
// name Qt would put there ("Quillet").
TEST(CaptureAlertTitle, TheAlertIsTitledWithTheAccentedName)
{
    CaptureCoordinator coordinator;
    QString title;
    QString text;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        answer.stop();
        title = box->windowTitle();
        text = box->text();
        box->done(QMessageBox::Ok);
    });
    answer.start();
    coordinator.services().showAlert(
        { CaptureCoordinator::Alert::Style::warning, QStringLiteral("Nothing to paste"), {} });
    EXPECT_EQ(title, QStringLiteral("Quillét"));
    EXPECT_EQ(text, QStringLiteral("Nothing to paste"));
}
