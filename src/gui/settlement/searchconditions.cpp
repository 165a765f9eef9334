/*
 * Turns the shared search controls into Waybills::Conditions: a ticked "all" check box lifts its
 * condition, and the state comes from the checked radio button.
 */
#include "gui/settlement/searchconditions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QRadioButton>

Waybills::Conditions readConditions(const SearchConditionControls &controls)
{
    Waybills::Conditions c;
    c.byAttribute = !controls.allValuesCheck->isChecked();
    c.attribute = controls.fieldCombo->currentText();
    c.value = controls.valueCombo->currentText();
    c.byDates = !controls.allDatesCheck->isChecked();
    c.from = controls.fromDatePicker->date();
    c.to = controls.toDatePicker->date();
    // Null buttons are skipped, so a window without a choice of state keeps the state Conditions
    // starts with; if several were checked, the last in enum order would win.
    for (size_t state = 0; state < controls.stateRadios.size(); ++state)
        if (controls.stateRadios[state] && controls.stateRadios[state]->isChecked())
            c.state = WaybillFilter::State(state);
    return c;
}
