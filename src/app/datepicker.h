#pragma once
#include <QDateEdit>

// A date box that Tab and Shift+Tab leave for the next or the previous control,
// as they leave every other box of a window. Within the box, typed digits go on
// from year to month to day ("20080301"), and Left and Right move between them.
class DatePicker : public QDateEdit {
    Q_OBJECT
public:
    explicit DatePicker(QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
};
