#pragma once
#include <QDateEdit>

// A date box that Tab and Shift+Tab leave for the next or the previous control,
// as they leave every other box of a window. Within the box, typed digits go on
// from year to month to day ("20080301"), as do "-", "/" and "." ("2008-3-1"),
// and Left and Right move between them.
class DatePicker : public QDateEdit {
    Q_OBJECT
public:
    explicit DatePicker(QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    // The last digit filled its part and the box went on to the next one.
    bool m_wentOn = false;
};
