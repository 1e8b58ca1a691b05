#pragma once

#include <QString>
#include <QStringView>

#include <optional>

class QWidget;

// The two HTML guides shipped in share/quillet/help and the Help commands that open them.
namespace HelpGuides {

QStringView helpGuideName(); // "quillet-help"
QStringView cliGuideName(); // "quillet-cli-ai"

// The command titles: "Quillét Help" and "CLI & AI Guide".
QString helpTitle();
QString cliTitle();

// share/quillet/help beside the application's bin/ folder.
QString folder();
// The existing file <folder>/<name>.html; none when it is missing.
std::optional<QString> guidePath(QStringView name);

// Opens the guide with the desktop's program for HTML; beeps when it is missing.
void openGuide(QStringView name);

// Gives a window the two commands as window-level actions: "Quillét Help" on Ctrl+? and "CLI & AI
// Guide" without a key, since there is no application menu to hold them.
void addHelpActions(QWidget *window);

} // namespace HelpGuides
