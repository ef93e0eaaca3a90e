/*
 * Implements the edge-drag state machine, in which m_edge of -1 means idle. press picks the
 * nearest edge within the grip and starts a drag. follow moves the line, release returns the edge
 * and the last x and then resets both, and paint draws the line by XOR.
 */
#include "windows/edgedrag.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace korvo::windows {

namespace {
constexpr int kEdgeGrip = 2;
}

int EdgeDrag::edgeAt(const std::vector<int>& edges, int x) {
    // The nearest edge; of edges at the same place the right one, so that a column dragged to
    // no width can be widened again.
    int found = -1;
    int nearest = kEdgeGrip;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const int distance = std::abs(x - edges[i]);
        // Because equal distances still win and the next edge must then be as close, later edges
        // take ties: with edges {100, 100} and x = 101, index 1 is chosen.
        if (distance <= nearest) {
            found = static_cast<int>(i);
            nearest = distance;
        }
    }
    return found;
}

void EdgeDrag::showCursor(QWidget* viewport, bool overEdge) {
    viewport->setCursor(overEdge ? Qt::SplitHCursor : Qt::ArrowCursor);
}

int EdgeDrag::press(const std::vector<int>& edges, int x) {
    m_edge = edgeAt(edges, x);
    m_x = m_edge >= 0 ? x : -1;
    return m_edge;
}

void EdgeDrag::follow(int x) {
    // Negative positions clamp to 0, so dragging to x = -5 reports 0.
    if (active()) m_x = std::max(x, 0);
}

int EdgeDrag::release(int* x) {
    const int edge = m_edge;
    if (x != nullptr) *x = m_x;
    m_edge = -1;
    m_x = -1;
    return edge;
}

void EdgeDrag::paint(QPainter& painter, int height) const {
    if (!active() || m_x < 0) return;
    painter.save();
    painter.setClipping(false);
    // XOR drawing means painting the same line again restores the pixels beneath it.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawLine(m_x, 0, m_x, height);
    painter.restore();
}

}  // namespace korvo::windows
