/*
 * Builds the memo window and runs it modally for ShowMemoMessage, which writes to standard error
 * instead when there is no display. The constructor does all the set-up, so a derived dialog gets
 * a finished memo and button row to extend. It changes what the button does by overriding
 * OkClicked, and gives its own memos the select-all key through AddSelectAll.
 */
#include "SharedCode6/Lib/libMessageMemo.h"

#include "Platform/Vcl/Forms.h"
#include "SharedCode6/Lib/libDialogs.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

// Ctrl+A on the physical A key selects all of the memo.
class SelectAllFilter : public QObject {
public:
    // The memo is also the filter's QObject parent, so the two are freed together and m_memo stays
    // valid for the filter's life.
    explicit SelectAllFilter(QPlainTextEdit *memo) : QObject(memo), m_memo(memo) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            // The keypad flag is dropped before the exact comparison; with Shift or Alt also held,
            // the key goes on to the memo.
            const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
            if (mods == Qt::ControlModifier && VirtualKeyOf(key) == 'A') {
                m_memo->selectAll();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPlainTextEdit *m_memo;
};

} // namespace

void TfrmMessageMemo::AddSelectAll(QPlainTextEdit *memo) { memo->installEventFilter(new SelectAllFilter(memo)); }

TfrmMessageMemo::TfrmMessageMemo(const QString &caption, const QString &text)
    : QDialog(nullptr), m_memo(new QPlainTextEdit(this)), m_bottom(new QWidget(this)),
      m_ok(new TFlatButton(QStringLiteral("Ok"), m_bottom))
{
    setWindowTitle(caption);

    m_memo->setReadOnly(true);
    m_memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QPalette palette = m_memo->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    m_memo->setPalette(palette);
    // replace() works in place, hence the copy of the const text.
    m_memo->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    AddSelectAll(m_memo);

    m_ok->setFixedSize(75, 25);
    m_ok->setDefault(true);
    // The virtual call is resolved at the click, so a derived class's OkClicked runs.
    m_ok->OnClick = [this] { OkClicked(); };
    auto *row = new QHBoxLayout(m_bottom);
    row->setContentsMargins(8, 8, 8, 8);
    row->addStretch(1);
    row->addWidget(m_ok);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_memo, 1);
    column->addWidget(m_bottom);

    resize(483, 398);
    CenterOnScreen(this);
    m_memo->setFocus();
}

void TfrmMessageMemo::OkClicked() { done(mrOk); }

void ShowMemoMessage(const QString &Caption, const QString &Text)
{
    if (!Application()->HasDisplay()) {
        WriteMessageToStdErr(Caption, Text);
        return;
    }
    TfrmMessageMemo dialog(Caption, Text);
    ShowModal(&dialog);
}
