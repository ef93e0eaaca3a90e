#pragma once
// Dragging a column's right edge in a window's header: which edge lies under the mouse (within
// a grip of two pixels), the resize cursor over it, and the inverted vertical line that
// follows the mouse until the button is released. The code windows' Object code and Label
// edges and the Trace window's Label edge are dragged this way.
//
// Threading: the user-interface thread only.

#include <vector>

class QPainter;
class QWidget;

namespace korvo::windows {

class EdgeDrag {
public:
    // The index in edges (right edges in pixels) of the nearest edge within the grip of x (of
    // two at the same place the right one); -1 for none.
    static int edgeAt(const std::vector<int>& edges, int x);
    // The resize cursor while over a draggable edge, else the arrow.
    static void showCursor(QWidget* viewport, bool overEdge);

    // A press in the header at x: starts dragging the edge there; its index, -1 for none.
    int press(const std::vector<int>& edges, int x);
    bool active() const { return m_edge >= 0; }
    // The line follows the mouse.
    void follow(int x);
    // Ends the drag: the index of the dragged edge (-1 when none was dragged) and, in *x, the
    // pixel where the edge was let go.
    int release(int* x);
    // The inverted line while dragging.
    void paint(QPainter& painter, int height) const;

private:
    int m_edge = -1;
    int m_x = -1;
};

}  // namespace korvo::windows
