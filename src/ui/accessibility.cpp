#include "ui/accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeySequence>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QEvent>
#include <QTextDocument>
#include <QVariant>
#include <QWidget>

namespace tessaly {

namespace {

// Marks a name or description that was filled in here, so that it follows the tooltip or title
// it came from (a name the window set itself is never touched).
constexpr char autoName[] = "tessalyAutoAccessibleName";
constexpr char autoDescription[] = "tessalyAutoAccessibleDescription";

QString plainTooltip(const QWidget *w)
{
    QString tip = w->toolTip();
    if (Qt::mightBeRichText(tip)) {
        QString plain;
        bool inTag = false;
        for (QChar c : tip) {
            if (c == u'<')
                inTag = true;
            else if (c == u'>')
                inTag = false;
            else if (!inTag)
                plain += c;
        }
        tip = plain;
    }
    return tip.simplified();
}

void setName(QWidget *w, const QString &name)
{
    const bool ours = w->property(autoName).toBool();
    if (!w->accessibleName().isEmpty() && !ours)
        return;
    if (w->accessibleName() != name)
        w->setAccessibleName(name);
    w->setProperty(autoName, !name.isEmpty());
}

void fillOne(QWidget *w)
{
    const QString tip = plainTooltip(w);

    const bool ownDescription =
        !w->accessibleDescription().isEmpty() && !w->property(autoDescription).toBool();
    if (!ownDescription) {
        if (w->accessibleDescription() != tip)
            w->setAccessibleDescription(tip);
        w->setProperty(autoDescription, !tip.isEmpty());
    }

    if (w->isWindow()) {
        setName(w, w->windowTitle().simplified());
    } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        // A captioned button is read by its caption; only an icon button needs its tooltip.
        if (b->text().trimmed().isEmpty())
            setName(w, tip);
        else if (w->property(autoName).toBool())
            setName(w, QString());
    }
}

class NamingFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::Show:
        case QEvent::ToolTipChange:
        case QEvent::WindowTitleChange:
            if (o->isWidgetType())
                fillOne(static_cast<QWidget *>(o));
            break;
        default:
            break;
        }
        return false;
    }
};

// A push or tool button as assistive technology sees it, with one difference from Qt's own:
// its "Press" action clicks the button on the next turn of the event loop instead of inside the
// request. A button that opens a modal window (the operator window, a question) would otherwise
// hold the screen reader's request, and with it the screen reader, until that window closed.
class DeferredPressButton : public QAccessibleWidget {
public:
    explicit DeferredPressButton(QAbstractButton *b) : QAccessibleWidget(b, QAccessible::Button) {}

    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            QString name = widget()->accessibleName();
            if (name.isEmpty())
                name = QString(button()->text()).remove(u'&');  // "&&" is rare enough
            return name;
        }
        if (t == QAccessible::Accelerator) {
            const QKeySequence key = button()->shortcut();
            return key.toString(QKeySequence::NativeText);
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (button()->isDown())
            s.pressed = true;
        if (auto *pb = qobject_cast<QPushButton *>(button()); pb && pb->isDefault())
            s.defaultButton = true;
        return s;
    }

    QStringList actionNames() const override
    {
        return widget()->isEnabled() ? QStringList{pressAction()} : QStringList{};
    }

    void doAction(const QString &action) override
    {
        if (action != pressAction() || !widget()->isEnabled())
            return;
        QPointer<QAbstractButton> b = button();
        QTimer::singleShot(0, b, [b] {
            if (b && b->isEnabled() && b->isVisible())
                b->click();
        });
    }

    QStringList keyBindingsForAction(const QString &action) const override
    {
        const QKeySequence key = button()->shortcut();
        return action == pressAction() && !key.isEmpty() ? QStringList{key.toString()} : QStringList{};
    }
};

QAccessibleInterface *buttonFactory(const QString &, QObject *object)
{
    auto *b = qobject_cast<QAbstractButton *>(object);
    if (!b || b->isCheckable())
        return nullptr;  // check boxes, radio and toggle buttons keep Qt's own
    if (auto *pb = qobject_cast<QPushButton *>(b); pb && pb->menu())
        return nullptr;
    if (auto *tb = qobject_cast<QToolButton *>(b); tb && tb->menu())
        return nullptr;
    if (!qobject_cast<QPushButton *>(b) && !qobject_cast<QToolButton *>(b))
        return nullptr;
    return new DeferredPressButton(b);
}

}  // namespace

void fillAccessibleNames(QWidget *window)
{
    if (!window)
        return;
    fillOne(window);
    for (QWidget *w : window->findChildren<QWidget *>())
        fillOne(w);
}

void installAccessibleNaming(QApplication &app)
{
    static NamingFilter *filter = nullptr;
    if (filter)
        return;
    filter = new NamingFilter(&app);
    app.installEventFilter(filter);
    QAccessible::installFactory(buttonFactory);
}

}  // namespace tessaly
