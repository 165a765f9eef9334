#pragma once
#include "core/ledger/waybills.h"

// The search conditions on screen in the settlement list and the enquiry, which
// name their boxes alike: allDatesCheck lifts the dates (fromDatePicker, toDatePicker),
// allValuesCheck the attribute (fieldCombo) and its value (valueCombo).
template <typename Form>
Waybills::Conditions searchConditions(const Form &ui)
{
    Waybills::Conditions c;
    c.byAttribute = !ui->allValuesCheck->isChecked();
    c.attribute = ui->fieldCombo->currentText();
    c.value = ui->valueCombo->currentText();
    c.byDates = !ui->allDatesCheck->isChecked();
    c.from = ui->fromDatePicker->date();
    c.to = ui->toDatePicker->date();
    return c;
}
