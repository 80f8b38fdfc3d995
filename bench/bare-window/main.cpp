// The reference for the station's start-up: a bare Qt window of 800 x 600 that says "shown" on
// its standard output once it has been painted and its event loop has served its next round,
// the moment the station logs as "main window usable". With --text it also paints one line of
// text (so the fonts are loaded, as every window of the station needs them).
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

class BareWindow : public QWidget {
public:
    bool withText = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        if (withText)
            p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Radiochemická čistota"));
        if (!painted_) {
            painted_ = true;
            QTimer::singleShot(0, this, [] {
                std::fputs("shown\n", stdout);
                std::fflush(stdout);
            });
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
    w.withText = app.arguments().contains(QStringLiteral("--text"));
    w.resize(800, 600);
    w.show();
    return app.exec();
}
