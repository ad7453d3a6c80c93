// TPOK: TfrmTemplatePBOk, the template form with the standard button panel
// pnlFooter (bbtnSelectZero, bbtnSave, bbtnCancel), whose captions and modal
// results follow the button mode, and with the read-only viewing mode and
// the caption made of a base caption and a suffix.
//
// A derived form puts its own controls into ClientArea(); the footer sits
// below it. A footer button with a modal result other than 0 closes the form
// with that result; with 0 it only runs the button's clicked signal. Enter
// presses bbtnSave while it is shown, Esc bbtnCancel (modal result 2).
//
// Owner: the shared user interface (SharedCode6/Form).
#pragma once

#include "SharedCode6/Form/fTempl.h"

#include <QPushButton>
#include <cstdint>

class QWidget;

// A footer button: a push button with a modal result.
class TBitBtn : public QPushButton {
    Q_OBJECT
public:
    explicit TBitBtn(const QString &caption, QWidget *parent = nullptr);
    int ModalResult = 0;
};

class TfrmTemplatePBOk : public TfrmAnyForm {
    Q_OBJECT
public:
    explicit TfrmTemplatePBOk(QWidget *parent = nullptr);
    ~TfrmTemplatePBOk() override;

    QWidget *ClientArea() const { return m_client; }
    QWidget *pnlFooter() const { return m_footer; }
    TBitBtn *bbtnSave() const { return m_save; }
    TBitBtn *bbtnCancel() const { return m_cancel; }
    TBitBtn *bbtnSelectZero() const { return m_selectZero; }

    // Button modes 0 to 13 (see the table in the source); 2 at creation,
    // 11 hides and disables the whole panel, 12 is the credentials footer.
    uint8_t ButtonMode() const { return m_buttonMode; }
    void SetButtonMode(uint8_t mode);

    // Read-only viewing: inputs become read-only or disabled and the caption
    // gains the read-only prefix.
    bool ReadOnlyMode() const { return m_readOnly; }
    virtual void SetReadOnlyMode(bool on);
    virtual QString GetReadOnlyPrefix();
    // Base caption, in read-only mode after the prefix, then a blank and the
    // suffix when one is set.
    virtual QString BuildCaption();
    virtual void SetBaseCaption(const QString &caption);
    void SetCaptionSuffix(const QString &suffix);
    // Read-only flag or disabled state of one control, by its kind.
    virtual void SetControlReadOnly(QWidget *control, bool on);
    virtual void RefreshData() {}

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void ButtonPressed(TBitBtn *button);

    QWidget *m_client;
    QWidget *m_footer;
    TBitBtn *m_selectZero;
    TBitBtn *m_save;
    TBitBtn *m_cancel;
    uint8_t m_buttonMode = 0;
    bool m_readOnly = false;
    QString m_baseCaption;
    QString m_captionSuffix;
};
