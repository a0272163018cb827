#pragma once

class TextController;
class Toaster;

// Edits of the dubbing text that the pause bar makes at the caret.
class TextControllerUtils {
public:
    // Writes a pause mark of `time` seconds over the selection. A one-digit pause mark right
    // before the selection grows by `time` instead (time 0 turns it into "[0.0秒]"); a pause of
    // 10 s or more, or any change after a mark of two or more digits, is refused with the toast
    // "间隔时间太长". The caret ends behind the mark. A controller without a valid selection is
    // left alone.
    static void addBreak(TextController &controller, Toaster &toaster, double time = 0.3);
};
