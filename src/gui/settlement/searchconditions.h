#pragma once
#include "core/ledger/waybills.h"

// The search conditions on screen in the settlement list and the enquiry, which
// name their boxes alike: CheckBox1 lifts the dates (DateTimePicker1 and 2),
// CheckBox2 the attribute (ComboBox1) and its value (ComboBox2).
template <typename Form>
Waybills::Conditions searchConditions(const Form &ui)
{
    Waybills::Conditions c;
    c.byAttribute = !ui->CheckBox2->isChecked();
    c.attribute = ui->ComboBox1->currentText();
    c.value = ui->ComboBox2->currentText();
    c.byDates = !ui->CheckBox1->isChecked();
    c.from = ui->DateTimePicker1->date();
    c.to = ui->DateTimePicker2->date();
    return c;
}
