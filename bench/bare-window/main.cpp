// The reference for the station's start-up: a bare Qt window of 800 x 600 that ends as soon as
// it has been painted once, saying so on its standard output.
#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <cstdio>

namespace {

class BareWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), Qt::white);
        if (!painted_) {
            painted_ = true;
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
        }
    }

private:
    bool painted_ = false;
};

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    BareWindow w;
    w.resize(800, 600);
    w.show();
    return app.exec();
}
