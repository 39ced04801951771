// The plug-in's modal alert by message key, and the one place where the frame runs a
// dialog modally.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QWidget;

class VuSendriftErrorAlert {
public:
    // Shows the localized message `errKey` under the title of `alertTitleStyle` (0 error,
    // 1 caution, 2 confirmation) with up to three buttons titled by the localized
    // `btnTitleList` ("OK" when it gives no first one). Returns 1 for the first button,
    // 0 for the second, -1 for the third.
    static int showAlertWithErrKey(const QString& errKey, int alertTitleStyle,
                                   const QStringList* btnTitleList, QWidget* parentWindow);
    static int showAlertWithErrKey(const QString& errKey, int alertTitleStyle,
                                   const QStringList& btnTitleList, QWidget* parentWindow) {
        return showAlertWithErrKey(errKey, alertTitleStyle, &btnTitleList, parentWindow);
    }

    // Runs a dialog modally inside a modal-run scope and returns its result; tests may
    // put in a runner of their own.
    static int runModal(QDialog& dialog);
    static void setModalRunner(std::function<int(QDialog&)> runner);
};
