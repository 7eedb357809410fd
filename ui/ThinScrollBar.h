#pragma once

class QScrollBar;

// A thin, quiet scroller on the panel's dark background in place of the platform's wide one.
void makeScrollBarThin(QScrollBar& bar);
