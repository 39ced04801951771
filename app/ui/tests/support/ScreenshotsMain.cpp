// ui-screenshots <folder>: writes a PNG of every registered window into the folder.
#include <QApplication>

#include <iostream>

#include "Screenshots.h"
#include "UiTestSetup.h"
#include "foundation/qt/QtRunLoop.h"

// Exits with 2 for a wrong argument count, before any Qt object exists, with 1 when
// writeAllScreenshots returns false, and with 0 otherwise. Error texts go to stderr, apart from
// the summary line on stdout.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: ui-screenshots <folder>\n";
        return 2;
    }
    ztq::test::UiTestProcess process;
    QApplication app(argc, argv);
    ztq::test::configureUiTestApplication();
    ztq::QtRunLoop loop;
    std::string errors;
    const bool ok = ztq::test::writeAllScreenshots(argv[1], &errors);
    std::cerr << errors;
    std::cout << ztq::test::registeredScreenshots().size() << " windows written to " << argv[1] << "\n";
    return ok ? 0 : 1;
}
