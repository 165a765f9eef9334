#pragma once
#include <QComboBox>
#include <functional>

// An editable drop-down list that announces when it is about to drop down, so
// that its owner can fill the items from the ledger at that moment. The text
// in the box is what the user typed: no completion, nothing inserted on Enter.
class DropDownComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit DropDownComboBox(QWidget *parent = nullptr);
    void showPopup() override;

    // Replaces the items, keeping the text in the box as it stands.
    void setItemsKeepingText(const QStringList &items);
    // Empties the items and the text.
    void clearAll();

signals:
    void aboutToDropDown();
};

// Calls picked when an item of an editable combo box is picked from its list
// or by the arrow keys; not when the text typed into the box happens to equal
// an item and the box loses the focus or gets Enter, which Qt also reports as
// activated. The call stops with context.
void onItemPicked(QComboBox *combo, QObject *context, const std::function<void(int)> &picked);

// Makes an editable combo box take its text as typed: no completion from the
// items (typing "sf" searches for "sf", not for "sf express"), no length limit
// short of a text column's, and a long list drawn fast.
void keepTypedText(QComboBox *combo);

// Puts items into the list of a combo box and shows the first (or nothing when
// there are none). The list is a plain string list: a search condition's list
// of every recorded waybill number runs to a million entries, which Qt's own
// per-item list filled in most of a second and 300 MB.
void setListItems(QComboBox *combo, const QStringList &items);
