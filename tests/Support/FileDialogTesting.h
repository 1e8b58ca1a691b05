#pragma once

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QString>

// Chooses a file in Qt's own file dialog as a user typing its name would. selectFile() leaves
// the name field alone while it has the focus, which the dialog gives it once it is active, so
// the name also goes into the field itself.
inline void enterFileName(QFileDialog &dialog, const QString &name)
{
    dialog.selectFile(name);
    if (auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        field->setText(QFileInfo(name).isAbsolute() ? QFileInfo(name).fileName() : name);
}
