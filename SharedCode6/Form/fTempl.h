// fTempl: TfrmAnyForm, the root of the program's template forms. It gives
// its windows the common behaviour: a usage context, the close question
// (asked only where a derived form needs it), centring on the screen and the
// preparation for a modal show.
//
// Built as far as the patch window and the credentials dialog need it. The
// placement memory, usage statistics and grid commander hang on a
// preferences object and a main window that this program does not have;
// those parts come with the later working windows and extend this class.
//
// Owner: the shared user interface (SharedCode6/Form).
#pragma once

#include <QDialog>
#include <QString>

class TfrmAnyForm : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAnyForm(QWidget *parent = nullptr);
    ~TfrmAnyForm() override;

    // The usage context, part of the form's settings key ("MdiMode" at
    // creation).
    const QString &SettingsContext() const { return m_settingsContext; }
    virtual void SetContext(const QString &context);

    // Whether the close question may still be asked; cleared once answered.
    bool AskOnClose() const { return m_askOnClose; }
    void SetAskOnClose(bool on) { m_askOnClose = on; }

    bool IsLoaded() const { return m_isLoaded; }

    // The close question's three answers; each decides whether the form may
    // close.
    virtual bool SaveChangesOnClose();
    virtual bool DiscardChangesOnClose();
    virtual bool CancelClose();
    // A plain form has none (it is no MDI child of a main window).
    virtual bool NeedsCloseQuestion();

    // Before a modal show: normal state, no minimise and maximise buttons.
    virtual void PrepareModal();

    // Whether the form may close now (the close question, when it is
    // needed). Derived forms that hold a close add their own condition.
    virtual bool FormCloseQuery();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QString m_settingsContext;
    bool m_askOnClose = true;
    bool m_isLoaded = false;
    bool m_centred = false;
};
