// The accessible side of the windows' drop-down lists. On Linux Qt names a
// list after its current line ("fic1M") and leaves its label to the
// labelled-by relation, so a screen reader or an automation tool that goes by
// names cannot tell "Fichier" from "Interface". A list given an accessible
// name reports that name, and its line stays readable as its value, as its
// text and as the selected line of its pop-up; otherwise it behaves as Qt's
// own list.
#pragma once

class QComboBox;

namespace ulz::ui {

// Makes every drop-down list created from now on use that interface. Safe to call again.
void installComboBoxAccessibility();

// Selects the line of `box`'s current entry in its pop-up, where a screen
// reader looks for the selected child. The list does it itself when one
// chooses an entry; a program that sets the entry with the list's signals
// blocked calls this afterwards.
void selectCurrentLine(QComboBox* box);

}  // namespace ulz::ui
