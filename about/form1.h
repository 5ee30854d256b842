// about/form1.h
// Form1: the control's About box. It names the maker, describes the decoder and offers two
// links, the home page and the support address, which it hands to the host's desktop.
#pragma once

#include <QDialog>
#include <QLabel>

class QPlainTextEdit;
class QPushButton;

// A label that reports a click with the left button, for the About box's links.
class LinkLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

class Form1 : public QDialog
{
    Q_OBJECT

public:
    // This thread's About box, shared by every control on the thread; built when none is
    // loaded. Closing the box unloads it, so the next call builds a fresh one.
    static Form1 *loaded();

    // The description the box shows, exactly as the control has always carried it: it ends
    // with a blank, a carriage return and a line feed. (A text box keeps the line break but
    // not the carriage return.)
    static QString description();

    explicit Form1(QWidget *parent = nullptr);

private:
    void Label2Click();
    void Label4Click();
    void Command1Click();
    void Unload();
    QRect twips(int left, int top, int width, int height) const;

    QLabel *Label1;
    LinkLabel *Label2;
    LinkLabel *Label4;
    QPlainTextEdit *Text1;
    QLabel *Label6;
    QPushButton *Command1;
};
