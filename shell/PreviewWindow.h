#pragma once

class AppState;
class QWidget;

// The 360 × 820 "Quinble Preview" window on the root view. Only the first call in a process opens
// it; the window then stays for the life of the process.
void openPreviewWindow(AppState& app);
// Opens it on the next turn of the event loop, after start-up has returned.
void schedulePreviewWindow(AppState& app);
// The preview window, null until it opened.
QWidget* previewWindow();
