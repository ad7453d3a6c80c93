/*
 * Builds a dialog from a client area for a derived form's controls and a footer of three buttons
 * below it. The button mode sets the footer's captions, visibility and modal results. Esc and
 * Enter are turned into clicks of footer buttons, so mouse and keyboard both end in ButtonPressed,
 * which closes the form when the button has a non-zero modal result. The window title is rebuilt
 * whenever the base caption, the suffix or the read-only state is set.
 */
#include "SharedCode6/Form/TPOK.h"

#include "Platform/Vcl/Forms.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextEdit>
#include <QVBoxLayout>

TBitBtn::TBitBtn(const QString &caption, QWidget *parent) : QPushButton(caption, parent)
{
    // QDialog lets an auto-default button act as the default one on Enter. With that off, the
    // form's keyPressEvent decides which button Enter presses.
    setAutoDefault(false);
}

TfrmTemplatePBOk::TfrmTemplatePBOk(QWidget *parent) : TfrmAnyForm(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_client = new QWidget(this);
    layout->addWidget(m_client, 1);

    m_footer = new QWidget(this);
    m_footer->setObjectName(QStringLiteral("pnlFooter"));
    auto *row = new QHBoxLayout(m_footer);
    row->setContentsMargins(6, 4, 6, 6);
    m_selectZero = new TBitBtn(QStringLiteral("Пусте"), m_footer);
    m_selectZero->setObjectName(QStringLiteral("bbtnSelectZero"));
    m_save = new TBitBtn(QStringLiteral("Зберегти"), m_footer);
    m_save->setObjectName(QStringLiteral("bbtnSave"));
    m_cancel = new TBitBtn(QStringLiteral("Відмінити"), m_footer);
    m_cancel->setObjectName(QStringLiteral("bbtnCancel"));
    // SetButtonMode changes only this button's caption and visibility, so the result set here
    // holds in every mode.
    m_cancel->ModalResult = mrCancel;
    row->addWidget(m_selectZero);
    row->addStretch(1);
    row->addWidget(m_save);
    row->addWidget(m_cancel);
    layout->addWidget(m_footer);

    for (TBitBtn *b : {m_selectZero, m_save, m_cancel})
        connect(b, &QPushButton::clicked, this, [this, b] { ButtonPressed(b); });

    // Runs after the footer and its three buttons are created, because SetButtonMode works on all
    // of them.
    SetButtonMode(2);
    m_captionSuffix.clear();
    m_baseCaption = windowTitle();
}

TfrmTemplatePBOk::~TfrmTemplatePBOk() = default;

void TfrmTemplatePBOk::SetButtonMode(uint8_t mode)
{
    m_buttonMode = mode;
    // The panel is shown before the mode is applied, so that leaving mode 11 brings it back; mode
    // 11 itself hides it again further down.
    m_footer->setVisible(true);
    m_footer->setEnabled(true);
    // Buttons a mode does not name keep their state; bbtnSelectZero is
    // hidden and disabled unless the mode shows it.
    const auto show = [](TBitBtn *b, const QString &caption, int result) {
        b->setText(caption);
        b->setVisible(true);
        b->setEnabled(true);
        b->ModalResult = result;
    };
    const auto hideZero = [this] {
        m_selectZero->setVisible(false);
        m_selectZero->setEnabled(false);
    };
    switch (mode) {
    case 0:
        show(m_save, QStringLiteral("Так"), mrOk);
        m_cancel->setText(QStringLiteral("Відмінити"));
        hideZero();
        break;
    case 1:
        show(m_save, QStringLiteral("Поновити"), mrNone);
        m_cancel->setText(QStringLiteral("Повернутися"));
        hideZero();
        break;
    case 2:
        show(m_save, QStringLiteral("Зберегти"), mrOk);
        m_cancel->setText(QStringLiteral("Відмінити"));
        hideZero();
        break;
    case 3:
        m_save->setText(QStringLiteral("Вибрати"));
        m_save->setVisible(true);
        m_cancel->setText(QStringLiteral("Повернутися"));
        m_selectZero->setVisible(true);
        m_selectZero->setEnabled(true);
        m_selectZero->ModalResult = mrOk;
        break;
    case 4:
        m_save->setVisible(false);
        m_save->setEnabled(false);
        m_cancel->setText(QStringLiteral("Повернутися"));
        hideZero();
        break;
    case 5:
        show(m_save, QStringLiteral("Експортувати"), mrNone);
        m_cancel->setText(QStringLiteral("Повернутися"));
        hideZero();
        m_selectZero->ModalResult = mrNone;
        break;
    case 8:
        show(m_save, QStringLiteral("Поновити"), mrNone);
        m_cancel->setText(QStringLiteral("Повернутися"));
        show(m_selectZero, QStringLiteral("Вибрати"), mrOk);
        break;
    case 9:
        show(m_save, QStringLiteral("Поновити"), mrNone);
        m_cancel->setText(QStringLiteral("Повернутися"));
        show(m_selectZero, QStringLiteral("Експортувати"), mrNone);
        break;
    case 10:
        // Hides the buttons but not the panel, unlike mode 11, so the footer stays in the layout
        // without buttons.
        m_save->setVisible(false);
        m_cancel->setVisible(false);
        hideZero();
        break;
    case 11:
        m_footer->setVisible(false);
        m_footer->setEnabled(false);
        break;
    case 12:
        show(m_save, QStringLiteral("Застосувати"), mrNone);
        m_cancel->setText(QStringLiteral("Відмінити"));
        show(m_selectZero, QStringLiteral("Зберегти"), mrNone);
        break;
    case 13:
        show(m_save, QStringLiteral("Знайти"), mrNone);
        m_cancel->setText(QStringLiteral("Повернутися"));
        show(m_selectZero, QStringLiteral("Вибрати"), mrNone);
        break;
    default:
        // 6 and 7 change nothing but the panel's visibility.
        break;
    }
}

void TfrmTemplatePBOk::ButtonPressed(TBitBtn *button)
{
    // The constructor connects this before a derived form can connect its own slots, and Qt runs
    // slots in connection order. A slot connected later that changes ModalResult therefore affects
    // the next click, not the current one.
    if (button->ModalResult != mrNone)
        done(button->ModalResult);
}

void TfrmTemplatePBOk::keyPressEvent(QKeyEvent *event)
{
    // Key events get here only when the focused child has not accepted them, so an editable
    // multi-line editor keeps Enter for itself. If the panel or bbtnCancel is hidden, as in modes
    // 11 and 10, Esc goes on to QDialog, which rejects the dialog.
    const bool footerOn = m_footer->isVisible() && m_footer->isEnabled();
    if (footerOn && event->modifiers() == Qt::NoModifier) {
        if (event->key() == Qt::Key_Escape && m_cancel->isVisible() && m_cancel->isEnabled()) {
            m_cancel->click();
            return;
        }
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_save->isVisible() &&
            m_save->isEnabled()) {
            // A focused footer button takes Enter itself.
            auto *focused = qobject_cast<QPushButton *>(focusWidget());
            // With the focus on bbtnCancel, Enter cancels instead of saving.
            if (focused && m_footer->isAncestorOf(focused))
                focused->click();
            else
                m_save->click();
            return;
        }
    }
    TfrmAnyForm::keyPressEvent(event);
}

QString TfrmTemplatePBOk::GetReadOnlyPrefix() { return QStringLiteral("Перегляд."); }

QString TfrmTemplatePBOk::BuildCaption()
{
    // Base caption "Звіт" and suffix "№ 5" give "Звіт № 5", and "Перегляд. Звіт № 5" in read-only
    // mode.
    QString caption = m_baseCaption;
    if (m_readOnly)
        caption = GetReadOnlyPrefix() + QLatin1Char(' ') + caption;
    if (!m_captionSuffix.isEmpty())
        caption += QLatin1Char(' ') + m_captionSuffix;
    return caption;
}

void TfrmTemplatePBOk::SetBaseCaption(const QString &caption)
{
    m_baseCaption = caption;
    setWindowTitle(BuildCaption());
}

void TfrmTemplatePBOk::SetCaptionSuffix(const QString &suffix)
{
    m_captionSuffix = suffix;
    setWindowTitle(BuildCaption());
}

void TfrmTemplatePBOk::SetControlReadOnly(QWidget *control, bool on)
{
    // Combo boxes, check boxes and radio buttons have no read-only flag in Qt, so they are
    // disabled instead. Date and time editors count as spin boxes; a control of another kind is
    // left as it is.
    if (auto *e = qobject_cast<QLineEdit *>(control))
        e->setReadOnly(on);
    else if (auto *t = qobject_cast<QTextEdit *>(control))
        t->setReadOnly(on);
    else if (auto *p = qobject_cast<QPlainTextEdit *>(control))
        p->setReadOnly(on);
    else if (auto *s = qobject_cast<QAbstractSpinBox *>(control))
        s->setReadOnly(on);
    else if (qobject_cast<QComboBox *>(control) || qobject_cast<QCheckBox *>(control) ||
             qobject_cast<QRadioButton *>(control))
        control->setEnabled(!on);
}

void TfrmTemplatePBOk::SetReadOnlyMode(bool on)
{
    // The search covers all levels below the client area and leaves the footer alone. No earlier
    // state is kept: switching off makes the handled inputs editable or enabled again, and a
    // control added later is not touched until the next call.
    for (QWidget *w : m_client->findChildren<QWidget *>())
        SetControlReadOnly(w, on);
    m_readOnly = on;
    setWindowTitle(BuildCaption());
}
