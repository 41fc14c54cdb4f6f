// The accessible side of the windows' drop-down lists. On Linux Qt names a
// list after its current line ("fic1M") and leaves its label to the
// labelled-by relation, so a screen reader or an automation tool that goes by
// names cannot tell "Fichier" from "Interface". A list given an accessible
// name reports that name, its line staying its value; otherwise it behaves as
// Qt's own list.
#pragma once

namespace ulz::ui {

// Makes every drop-down list created from now on use that interface. Safe to call again.
void installComboBoxAccessibility();

}  // namespace ulz::ui
