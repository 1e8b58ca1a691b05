#pragma once

#include <QString>
#include <QStringView>

// The application's own files under share/quillet beside bin/, found by name as the application
// bundle's resources are.
namespace BundleResources {

// share/quillet, relative to the running executable's folder.
QString root();
// The existing file <root>/<folder>/<name>.<extension>; empty when there is none.
QString path(QStringView folder, QStringView name, QStringView extension);

} // namespace BundleResources
