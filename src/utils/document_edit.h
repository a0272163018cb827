#pragma once

class QString;
class QTextDocument;

// Brings `document` to `text` as one undo step that replaces only the part that differs (the common
// start and end stay, so the scroll position, the layout of the other paragraphs and the undo
// history are kept). `replacesLastEdit`: `text` is a rule's change to the document's last edit
// (what the user just typed); that edit is taken back first, so one undo step goes from before it
// to `text`. Otherwise the step is one of its own (a pause inserted from the bar). Taking the edit
// back changes the document: a listener that reacts to its changes must ignore them meanwhile.
void applyTextAsEdit(QTextDocument &document, const QString &text, bool replacesLastEdit);
