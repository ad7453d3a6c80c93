/*
 * Gives dialogs a shared close path and first placement: closeEvent asks FormCloseQuery, which
 * consults the virtual NeedsCloseQuestion and, if needed, maps the user's answer to one of three
 * overridable methods whose result accepts or ignores the event.
 */
#include "SharedCode6/Form/fTempl.h"

#include "Platform/Vcl/Forms.h"
#include "SharedCode6/Lib/libDialogs.h"

#include <QCloseEvent>
#include <QFont>

TfrmAnyForm::TfrmAnyForm(QWidget *parent) : QDialog(parent)
{
    m_askOnClose = true;
    // A virtual call in a constructor runs this class's version, even if a derived form overrides
    // it.
    SetContext(QStringLiteral("MdiMode"));
    m_isLoaded = true;
}

TfrmAnyForm::~TfrmAnyForm() = default;

void TfrmAnyForm::SetContext(const QString &context)
{
    m_settingsContext = context;
}

bool TfrmAnyForm::SaveChangesOnClose()
{
    m_askOnClose = false;
    return true;
}

bool TfrmAnyForm::DiscardChangesOnClose()
{
    m_askOnClose = false;
    return true;
}

bool TfrmAnyForm::CancelClose() { return false; }

bool TfrmAnyForm::NeedsCloseQuestion() { return false; }

void TfrmAnyForm::PrepareModal()
{
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
}

bool TfrmAnyForm::FormCloseQuery()
{
    if (!NeedsCloseQuestion())
        return true;
    // Any answer other than yes or no goes to CancelClose, which by default keeps the form open.
    switch (AskSaveChanges(windowTitle())) {
    case mrYes:
        return SaveChangesOnClose();
    case mrNo:
        return DiscardChangesOnClose();
    default:
        return CancelClose();
    }
}

void TfrmAnyForm::closeEvent(QCloseEvent *event)
{
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

void TfrmAnyForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // No stored placement: the window opens in the middle of the screen.
    if (!m_centred && !parentWidget()) {
        // Set once, so a form hidden and shown again is not moved back to the centre.
        m_centred = true;
        CenterOnScreen(this);
    }
}
