/*
 * Turns the command line into a ScreencaptureArguments, or into an empty result with a reason. The
 * last argument is split off as the output path, and what remains must match one of a few fixed
 * forms in number, order and spelling. Only then are the values inside it parsed and
 * range-checked.
 */
#include "ScreencaptureArguments.h"

#include <QRegularExpression>

namespace {

// Longer than any timer the application asks for, short enough to be a mistake beyond it.
constexpr int kLongestDelaySeconds = 3600;
// X11 coordinates and sizes are 16-bit: nothing beyond this lies on a screen.
constexpr int kLargestCoordinate = 32767;

// Nine digits at most, so 999999999 is the largest value and toInt cannot overflow. Signs other
// than a leading minus, spaces and empty text are refused.
std::optional<int> wholeNumber(const QString &text, bool allowNegative)
{
    static const QRegularExpression pattern(QStringLiteral("^-?[0-9]{1,9}$"));
    if (!pattern.match(text).hasMatch() || (!allowNegative && text.startsWith(u'-')))
        return std::nullopt;
    return text.toInt();
}

std::optional<QRect> rectangle(const QString &text)
{
    // Empty parts are kept, so "1,2,3," has four parts and fails on the last one, while "1,2,3"
    // fails on the count.
    const QStringList parts = text.split(u',');
    if (parts.size() != 4)
        return std::nullopt;
    const auto x = wholeNumber(parts[0], true), y = wholeNumber(parts[1], true);
    const auto w = wholeNumber(parts[2], false), h = wholeNumber(parts[3], false);
    if (!x || !y || !w || !h || *w < 1 || *h < 1)
        return std::nullopt;
    // Each value is checked on its own; the sum of position and size is not limited here.
    for (int value : { *x, *y, *w, *h }) {
        if (value < -kLargestCoordinate || value > kLargestCoordinate)
            return std::nullopt;
    }
    return QRect(*x, *y, *w, *h);
}

} // namespace

// Expects the arguments without the program name. problem must not be null, and is written only on
// refusal.
std::optional<ScreencaptureArguments> ScreencaptureArguments::parse(
    const QStringList &arguments, QString *problem)
{
    auto refuse = [problem](const QString &why) {
        *problem = why;
        return std::optional<ScreencaptureArguments>();
    };
    if (arguments.isEmpty())
        return refuse(QStringLiteral("missing output path"));
    ScreencaptureArguments parsed;
    parsed.outputPath = arguments.last();
    // Catches a forgotten path: with "-x" alone, the option itself would be taken for the file
    // name.
    if (parsed.outputPath.isEmpty() || parsed.outputPath.startsWith(u'-'))
        return refuse(QStringLiteral("the last argument must be the output path"));
    const QStringList options = arguments.mid(0, arguments.size() - 1);
    // A null word in the form matches any text and marks the place of a value. Comparing the sizes
    // first keeps options[i] in range and makes extra words a mismatch.
    const auto is = [&options](std::initializer_list<const char *> form) {
        if (options.size() != qsizetype(form.size()))
            return false;
        qsizetype i = 0;
        for (const char *word : form) {
            if (word && options[i] != QLatin1String(word))
                return false;
            ++i;
        }
        return true;
    };

    if (is({ "-x" })) {
        parsed.mode = Mode::fullScreen;
    } else if (is({ "-x", "-R", nullptr })) {
        const auto rect = rectangle(options[2]);
        if (!rect)
            return refuse(QStringLiteral(
                "-R wants x,y,w,h in whole points from -32767 to 32767, w and h above 0"));
        parsed.mode = Mode::rect;
        parsed.rect = *rect;
    } else if (is({ "-T", nullptr, "-x" })) {
        // 0 and 3600 are accepted, 3601 is refused, and so is any text with a minus sign, even
        // "-0".
        const auto delay = wholeNumber(options[1], false);
        if (!delay || *delay > kLongestDelaySeconds)
            return refuse(
                QStringLiteral("-T wants whole seconds from 0 to %1").arg(kLongestDelaySeconds));
        parsed.mode = Mode::timed;
        parsed.delaySeconds = *delay;
    } else if (is({ "-i", "-o", "-x" }) || is({ "-iW", "-o", "-x" })) {
        parsed.mode = Mode::interactive;
        // Both forms have the same shape, so the first word alone tells them apart.
        parsed.startInWindowMode = options[0] == QLatin1String("-iW");
    } else {
        // Order counts: "-x -T 5" ends up here although "-T 5 -x" is accepted.
        return refuse(QStringLiteral("unknown arguments"));
    }
    return parsed;
}
