#pragma once
#include "core/ledger/waybills.h"

#include <array>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QRadioButton;

// The search conditions' controls of the settlement list and the enquiry, each
// window filling them from its own form: a range of ship dates, lifted by
// allDatesCheck; one attribute (fieldCombo) equal to a value (valueCombo),
// lifted by allValuesCheck; and, where the window offers it, the state.
struct SearchConditionControls {
    QDateEdit *fromDatePicker = nullptr;
    QDateEdit *toDatePicker = nullptr;
    QCheckBox *allDatesCheck = nullptr;
    QComboBox *fieldCombo = nullptr;
    QComboBox *valueCombo = nullptr;
    QCheckBox *allValuesCheck = nullptr;
    // One radio button per state, in WaybillFilter::State's order; all null
    // where the window has no choice of state (the settlement list).
    std::array<QRadioButton *, WaybillFilter::Returned + 1> stateRadios{};
};

// The conditions the controls show.
Waybills::Conditions readConditions(const SearchConditionControls &controls);
