// The members of QmkUtilsMethod that reach the desktop: the mail application, opening a
// folder, the resident helper and the single-instance test.
#pragma once

#include <QString>

namespace QmkUtilsMethod {

// The desktop entry that handles "mailto:" links, "" when none.
QString defaultMailAppPath();
// Shows an existing folder with its default handler and waits for the opener to end.
bool openLinkPath(const QString& path);
// The resident helper's bundle: the folder named by "VUTaskAppName" in the application's
// shared-support folder; "" when it is missing.
QString targetAppPath();

// Another copy of the application or of the helper is running: a process whose bundle
// has the same identifier but whose executable is not ours (a copy running from our own
// executable does not count). `procRoot` lets tests hand in a process table.
bool isAppLaunched(const QString& procRoot = QStringLiteral("/proc"));
// An existing bundle path is the bundle of a running process.
bool isLaunchedApp(const QString& path, const QString& procRoot = QStringLiteral("/proc"));

}  // namespace QmkUtilsMethod
