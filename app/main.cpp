#include <exception>

#include "app/Application.h"
#include "app/Unit1.h"

int main(int argc, char** argv) {
    Application app(argc, argv);
    try {
        TForm1 form;
        form.showMaximized();
        app.exec();
    } catch (const std::exception& e) {
        ShowApplicationError(QString::fromUtf8(e.what()));
    }
    return 0;
}
