// The program's own message dialog and busy window.
//
// Every message, question and error of the program goes through
// ShowMessageDialog / ShowCustomMessageDialog (or the text dialogs of
// libMessageMemo and libErrorDlg): a Ukrainian dialog that lays out its own
// buttons, gives each one a key that works in any keyboard layout (the
// physical key is matched, not the typed letter), normalises the end of the
// text and stays on top of other windows.
//
// Without a display (Application()->HasDisplay() is false) nothing is shown:
// the caption and text go to standard error and the call answers what the
// dialog's Esc key would have answered (mrCancel where Esc would do nothing).
//
// Also here: TFlatButton (the push button of the program's dialogs, with one
// replaceable click handler), TAnimate (the running "copying files" strip)
// and TProgressHelper (the busy window).
#pragma once

#include "Platform/Vcl/Forms.h"

#include <QDialog>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <functional>
#include <initializer_list>

class QKeyEvent;
class QLabel;
class QTimer;

// Message kinds: the icon (image Kind of the dialog's image list) and the
// default caption.
enum TMsgDlgType {
    mtWarning = 0,      // "Увага"
    mtError = 1,        // "Помилка"
    mtInformation = 2,  // "Інформація"
    mtConfirmation = 3, // "Підтвердження"
    mtCustom = 4,       // the application title; no icon
};

// The standard buttons, in display order.
enum TMsgDlgBtn {
    mbYes = 0,      // "Т&ак", F, mrYes
    mbNo = 1,       // "Н&і", S, mrNo
    mbOK = 2,       // "О&К", R, mrOk
    mbCancel = 3,   // "Від&міна", V, mrCancel
    mbAbort = 4,    // "П&рипинити", H, mrAbort
    mbRetry = 5,    // "П&овторити", J, mrRetry
    mbIgnore = 6,   // "Про&пустити", G, mrIgnore
    mbAll = 7,      // "В&сі", C, mrAll
    mbNoToAll = 8,  // "Ні &для всіх", L, mrNoToAll
    mbYesToAll = 9, // "Так для &всіх", D, mrYesToAll
    mbDetails = 10, // "Де&тальніше", N, mrOk
    mbClose = 11,   // "За&крити", R, mrNo
    mbHelp = 12,    // "Допомо&га", U, mrNone
};
constexpr int MsgDlgBtnCount = 13;

// A set of standard buttons: ShowMessageDialog(text, mtConfirmation, {mbYes, mbNo}).
class TMsgDlgButtons {
public:
    constexpr TMsgDlgButtons() = default;
    constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons)
    {
        for (TMsgDlgBtn b : buttons)
            m_bits |= 1u << b;
    }
    constexpr bool Contains(TMsgDlgBtn b) const { return (m_bits >> b) & 1u; }
    constexpr TMsgDlgButtons &operator<<(TMsgDlgBtn b)
    {
        m_bits |= 1u << b;
        return *this;
    }
    constexpr bool IsEmpty() const { return m_bits == 0; }

private:
    unsigned m_bits = 0;
};

// One button of a dialog. Key is a virtual-key code: 'A'..'Z', '0'..'9' for
// the keys of the Latin layout (the physical key, whatever layout is active).
struct TMsgButtonInfo {
    QString Caption; // "&" before the accelerator letter
    quint16 Key = 0;
    int ModalResult = mrNone;
};
using TMsgBtnInfoArray = QList<TMsgButtonInfo>;

// --- The dialogs ---------------------------------------------------------

// Shows Text with the standard buttons of Buttons (in table order) and
// answers the pressed button's modal result. An empty Caption gives the
// kind's default caption.
int ShowMessageDialog(const QString &Text, TMsgDlgType Kind, TMsgDlgButtons Buttons,
                      const QString &Caption = QString());

// The same dialog with caller-made buttons, in the given order.
int ShowCustomMessageDialog(const QString &Text, TMsgDlgType Kind, const TMsgBtnInfoArray &Buttons,
                            const QString &Caption = QString());

// "Зберегти зміни в [Name]?" as a confirmation with yes, no and cancel.
int AskSaveChanges(const QString &Name);

// --- The rules the dialog follows (also used without a display) ----------

// The record of a standard button.
TMsgButtonInfo StandardButton(TMsgDlgBtn button);
// The records of the members of a set, in table order.
TMsgBtnInfoArray StandardButtons(TMsgDlgButtons buttons);

// Strips every '.', '!', '?' and blank from the end and appends "?" when a
// question mark was among them, "." otherwise.
QString NormalizeMessageText(const QString &text);

// The given caption, or the kind's default (the application title for
// mtCustom).
QString MessageDialogCaption(TMsgDlgType kind, const QString &caption);

// Index of the button Esc presses, or -1 when there is none.
int CancelButtonIndex(const TMsgBtnInfoArray &buttons);

// What Esc answers: the cancel button's result; mrCancel when there is no
// cancel button but the kind is mtCustom or there is exactly one button;
// mrNone when Esc does nothing.
int EscapeResult(TMsgDlgType kind, const TMsgBtnInfoArray &buttons);

// The virtual-key code of a key event: the key's position on the Latin
// layout for letters and digits (from the native scan code where the
// platform gives one, else from the key, Ukrainian letters mapped to the key
// they lie on), and the common codes for Esc (0x1B), Enter (0x0D), Space
// (0x20), Insert (0x2D). 0 for anything else.
quint16 VirtualKeyOf(const QKeyEvent *event);

// Writes "Caption: text" (and further lines) to standard error, for runs
// without a display.
void WriteMessageToStdErr(const QString &caption, const QString &text,
                          const QString &detail = QString());

// --- Widgets ----------------------------------------------------------------

// The push button of the program's windows. It never takes the focus (keys
// are handled by the window) and has one click handler, OnClick, which can
// be replaced and put back (the progress controller does so). Tag is free
// for the owner.
class TFlatButton : public QPushButton {
    Q_OBJECT
public:
    explicit TFlatButton(const QString &caption, QWidget *parent = nullptr);
    std::function<void()> OnClick;
    int Tag = 0;
};

// The common animations of the platform; every kind other than aviNone is
// drawn here as the same "copying files" clip (a sheet flying between two
// folders).
enum TCommonAVI {
    aviNone = 0,
    aviFindFolder,
    aviFindFile,
    aviFindComputer,
    aviCopyFiles,
    aviCopyFile,
    aviRecycleFile,
    aviEmptyRecycle,
    aviDeleteFile,
};

// An animation strip of 272 x 60 pixels.
class TAnimate : public QWidget {
    Q_OBJECT
public:
    explicit TAnimate(QWidget *parent = nullptr);

    TCommonAVI CommonAVI() const { return m_avi; }
    void SetCommonAVI(TCommonAVI avi);
    bool Active() const;
    void SetActive(bool active);
    int FrameCount() const { return 32; }
    int StopFrame() const { return m_stopFrame; }
    void SetStopFrame(int frame);
    int CurrentFrame() const { return m_frame; }

    QSize sizeHint() const override { return QSize(272, 60); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    TCommonAVI m_avi = aviNone;
    int m_frame = 0;
    int m_stopFrame = 0;
    QTimer *m_timer;
};

// The message dialog window (built by the routines above; public so that
// tests and callers can inspect it).
class TfrmMessageDlg : public QDialog {
    Q_OBJECT
public:
    TfrmMessageDlg(const QString &text, TMsgDlgType kind, const TMsgBtnInfoArray &buttons,
                   const QString &caption);

    TMsgDlgType Kind() const { return m_kind; }
    QString Text() const;             // the normalised text shown
    QLabel *MessageLabel() const { return m_label; }
    QLabel *Icon() const { return m_icon; }
    const QList<TFlatButton *> &Buttons() const { return m_buttons; }
    TFlatButton *CancelButton() const; // nullptr when Esc has none

    // The dialog's image list: the four 32 x 32 icons of kinds 0 to 3.
    static QPixmap KindIcon(TMsgDlgType kind);

    void reject() override; // the close box answers mrCancel

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Press(int index);

    TMsgDlgType m_kind;
    TMsgBtnInfoArray m_infos;
    QLabel *m_icon;
    QLabel *m_label;
    QList<TFlatButton *> m_buttons;
    int m_cancelIndex;
};

// --- The busy window --------------------------------------------------------

// At most one per process: a small window on top with the running animation
// and Text as its caption (also shown below the animation, since some window
// managers give tool windows no readable title). The user cannot close it.
// Without a display nothing is shown.
class TProgressHelper {
public:
    static void ShowBusy(const QString &Text);
    static void SetBusyText(const QString &Text);
    static void HideBusy();
    // The shown window, or nullptr.
    static QWidget *BusyWindow();
};
