/*
 * Builds toolbar icons: actionIcon returns the desktop theme's icon when a non-empty name has one,
 * and otherwise drawnIcon paints the picture itself. drawnIcon renders paint() into transparent
 * 16, 24 and 32 pixel pixmaps, scaling the painter by size / 32 so that every helper works in grid
 * units. paint picks the helpers for each Picture. Each helper sets its own pen and brush before
 * drawing, so helpers can be called in any order, and a later one paints over an earlier one. The
 * colours below are shared by all pictures.
 */
#include "foundation/widgets/action_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace kavo {

namespace {

// Every picture is drawn on a 32 x 32 grid and scaled to the size asked for.
constexpr qreal kGrid = 32.0;

// kPaper fills the sheets and also draws the white border under the cross and plus signs, so they
// stand out over the pages they sit on.
const QColor kInk(55, 71, 79);
const QColor kPaper(255, 255, 255);
const QColor kLines(144, 164, 174);
const QColor kBlue(21, 101, 192);
const QColor kLens(187, 222, 251);
const QColor kGreen(46, 125, 50);
const QColor kRed(198, 40, 40);
const QColor kFolder(240, 173, 38);
const QColor kWood(141, 110, 99);

// Widths are in grid units, so a width of 2.6 becomes 1.3 pixels in the 16 pixel icon; round caps
// and joins keep the line ends soft at that size.
QPen pen(const QColor& c, qreal width)
{
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A sheet with a folded corner, with lines of text when there is room.
void sheet(QPainter& p, const QRectF& r, bool text = true)
{
    // The fold is 28% of the shorter side: a 18 x 24 sheet gets a fold of about 5.04 units.
    const qreal fold = std::min(r.width(), r.height()) * 0.28;
    QPainterPath outline;
    outline.moveTo(r.topLeft());
    outline.lineTo(r.right() - fold, r.top());
    outline.lineTo(r.right(), r.top() + fold);
    outline.lineTo(r.bottomRight());
    outline.lineTo(r.bottomLeft());
    outline.closeSubpath();
    p.setPen(pen(kInk, 1.4));
    p.setBrush(kPaper);
    p.drawPath(outline);
    // The crease runs from the cut on the top edge down and across to the right edge, so the
    // corner reads as folded over.
    p.drawPolyline(QPolygonF({QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold),
                              QPointF(r.right(), r.top() + fold)}));
    // Sheets narrower than 9 units, or drawn with text false, get no lines. InsertPages passes
    // false for its 10-unit-wide side sheets.
    if (!text || r.width() < 9) return;
    p.setPen(pen(kLines, 1.2));
    // The lines start below the fold and are 3.5 apart, stopping 2 units above the bottom. For
    // QRectF(3, 3, 18, 24) they fall at about 10.5, 14.0, 17.5, 21.0 and 24.5: five lines.
    for (qreal y = r.top() + fold + 2.5; y < r.bottom() - 2; y += 3.5)
        p.drawLine(QPointF(r.left() + 2.5, y), QPointF(r.right() - 2.5, y));
}

// A straight arrow with its head at `to`.
void arrow(QPainter& p, QPointF from, QPointF to, const QColor& c, qreal width = 2.6)
{
    const QPointF d = to - from;
    const qreal length = std::hypot(d.x(), d.y());
    // A zero-length arrow draws nothing, which also keeps the division on the next line from being
    // by zero.
    if (length <= 0) return;
    const QPointF u = d / length, n(-u.y(), u.x());
    // The head grows with the stroke: width 2.6 gives a head 6.24 long. The shaft stops 0.8 of
    // that short of the tip, so its round cap is hidden under the filled triangle.
    const qreal head = width * 2.4;
    p.setPen(pen(c, width));
    p.drawLine(from, to - u * head * 0.8);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The triangle has its point at `to`, its base one head length back, and a half-width of 0.75
    // head.
    p.drawPolygon(QPolygonF({to, to - u * head + n * head * 0.75, to - u * head - n * head * 0.75}));
}

// An arc round `centre` from `start` degrees over `span` degrees (counter-
// clockwise when positive), with its head at the end.
void turningArrow(QPainter& p, QPointF centre, qreal radius, qreal start, qreal span, const QColor& c)
{
    // Qt's arc calls take the bounding square of the circle and angles in degrees, counted
    // counter-clockwise from three o'clock.
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    p.setPen(pen(c, 2.6));
    p.setBrush(Qt::NoBrush);
    QPainterPath arc;
    arc.arcMoveTo(box, start);
    // The stroke stops 18 degrees short of the end so that the head covers where it ends. TurnLeft
    // (start 10, span 150) strokes from 10 to 142 degrees.
    arc.arcTo(box, start, span - (span > 0 ? 18 : -18));
    p.drawPath(arc);
    const qreal end = qDegreesToRadians(start + span);
    // The sine is subtracted because screen y grows downward. For TurnLeft, the end is 160
    // degrees, the centre (14, 16) and the radius 11, giving a tip near (3.7, 12.2).
    const QPointF tip(centre.x() + radius * std::cos(end), centre.y() - radius * std::sin(end));
    // The tangent at the end, in the arc's direction.
    const QPointF along = span > 0 ? QPointF(-std::sin(end), -std::cos(end)) : QPointF(std::sin(end), std::cos(end));
    const QPointF n(-along.y(), along.x());
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The head's point lies 2.5 units ahead of the tip, and its base lies 4.5 behind it and is 9
    // wide.
    p.drawPolygon(QPolygonF({tip + along * 2.5, tip - along * 4.5 + n * 4.5, tip - along * 4.5 - n * 4.5}));
}

// A magnifier: the lens round `centre`, the handle to the lower right; a
// plus, a minus or nothing in the lens.
void magnifier(QPainter& p, QPointF centre, qreal radius, int sign)
{
    // The handle is drawn before the lens so that the lens outline covers its inner end. It starts
    // 0.72 radius out on each axis, about 1.02 radius along the diagonal, just past the rim.
    p.setPen(pen(kInk, radius * 0.45));
    const QPointF handle = centre + QPointF(radius, radius) * 0.72;
    p.drawLine(handle, handle + QPointF(radius, radius) * 0.75);
    p.setPen(pen(kInk, 2.0));
    p.setBrush(kLens);
    p.drawEllipse(centre, radius, radius);
    // With sign 0 the lens stays empty. Any nonzero sign draws the horizontal bar, and only a
    // positive sign adds the vertical one to make a plus.
    if (sign == 0) return;
    const qreal arm = radius * 0.55;
    p.setPen(pen(kBlue, 2.4));
    p.drawLine(centre - QPointF(arm, 0), centre + QPointF(arm, 0));
    if (sign > 0) p.drawLine(centre - QPointF(0, arm), centre + QPointF(0, arm));
}

void folder(QPainter& p, const QRectF& r)
{
    QPainterPath shape;
    shape.moveTo(r.left(), r.top() + 3);
    shape.lineTo(r.left() + r.width() * 0.35, r.top() + 3);
    shape.lineTo(r.left() + r.width() * 0.45, r.top());
    shape.lineTo(r.right(), r.top());
    shape.lineTo(r.right(), r.bottom());
    shape.lineTo(r.left(), r.bottom());
    shape.closeSubpath();
    p.setPen(pen(kInk, 1.4));
    p.setBrush(kFolder);
    p.drawPath(shape);
    p.drawLine(QPointF(r.left(), r.top() + 6), QPointF(r.right(), r.top() + 6));
}

void cross(QPainter& p, QPointF centre, qreal arm)
{
    // A wider white stroke goes first and the red one over it, leaving a white rim that separates
    // the cross from whatever is beneath it.
    p.setPen(pen(kPaper, 5.5));
    p.drawLine(centre - QPointF(arm, arm), centre + QPointF(arm, arm));
    p.drawLine(centre - QPointF(arm, -arm), centre + QPointF(arm, -arm));
    p.setPen(pen(kRed, 3.2));
    p.drawLine(centre - QPointF(arm, arm), centre + QPointF(arm, arm));
    p.drawLine(centre - QPointF(arm, -arm), centre + QPointF(arm, -arm));
}

void plus(QPainter& p, QPointF centre, qreal arm, const QColor& c)
{
    // Like cross, a 6-wide white stroke under a 3.4-wide coloured one.
    p.setPen(pen(kPaper, 6));
    p.drawLine(centre - QPointF(arm, 0), centre + QPointF(arm, 0));
    p.drawLine(centre - QPointF(0, arm), centre + QPointF(0, arm));
    p.setPen(pen(c, 3.4));
    p.drawLine(centre - QPointF(arm, 0), centre + QPointF(arm, 0));
    p.drawLine(centre - QPointF(0, arm), centre + QPointF(0, arm));
}

// The mouse pointer with its tip at `tip`, `size` high.
void pointer(QPainter& p, QPointF tip, qreal size)
{
    // The outline is laid out about 16 units high and scaled by size / 16: size 24 gives s = 1.5,
    // with the tip staying at `tip`.
    const qreal s = size / 16.0;
    QPolygonF shape({{0, 0}, {0, 15}, {4, 11}, {7, 17}, {9.5, 16}, {6.5, 10}, {11, 10}});
    for (QPointF& q : shape) q = tip + q * s;
    p.setPen(pen(kPaper, 1.2));
    p.setBrush(Qt::black);
    p.drawPolygon(shape);
}

// Several sheets behind one another, the front one at `front`.
void stack(QPainter& p, const QRectF& front, int sheets)
{
    // The sheets are drawn back to front. Sheet i is moved 3 right and 3 up per step, and only the
    // front one (i = 0), drawn last, gets text lines over the others.
    for (int i = sheets - 1; i >= 0; --i) sheet(p, front.translated(i * 3, -i * 3), i == 0);
}

// Sheets in `columns` x `rows` cells of the grid.
void pageGrid(QPainter& p, int columns, int rows)
{
    const qreal gap = 2, left = 2, top = 4, width = 28, height = 24;
    // The gaps are taken from the 28 x 24 area before it is shared out. EightPages (4 x 2) gets
    // cells of 5.5 x 11, too narrow for lines; TwoPages gets 13-wide cells, which do get lines.
    const qreal w = (width - gap * (columns - 1)) / columns, h = (height - gap * (rows - 1)) / rows;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const QRectF cell(left + c * (w + gap), top + r * (h + gap), w, h);
            p.setPen(pen(kInk, 1.3));
            p.setBrush(kPaper);
            p.drawRect(cell);
            p.setPen(pen(kLines, 1.0));
            if (w >= 9)
                for (qreal y = cell.top() + 3; y < cell.bottom() - 1.5; y += 3)
                    p.drawLine(QPointF(cell.left() + 2, y), QPointF(cell.right() - 2, y));
        }
}

void scanner(QPainter& p)
{
    p.setPen(pen(kInk, 1.4));
    p.setBrush(QColor(207, 216, 220));
    p.drawRoundedRect(QRectF(2, 16, 28, 11), 2, 2);  // body
    p.setBrush(QColor(96, 125, 139));
    QPolygonF lid({{3, 15}, {27, 15}, {29, 9}, {5, 9}});  // lid, open a little
    p.drawPolygon(lid);
    p.setPen(pen(QColor(0, 188, 212), 2.2));  // light bar
    p.drawLine(QPointF(6, 21), QPointF(26, 21));
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(QPointF(26, 24.5), 1.3, 1.3);
}

void brush(QPainter& p, QPointF tip)
{
    p.setPen(pen(kWood, 3.2));
    p.drawLine(tip + QPointF(6, -6), tip + QPointF(13, -13));  // handle
    p.setPen(pen(kInk, 1));
    p.setBrush(QColor(233, 30, 99));
    QPolygonF bristles({tip, tip + QPointF(2, -7), tip + QPointF(7, -2)});
    p.drawPolygon(bristles);
}

void pencil(QPainter& p, QPointF tip, qreal length)
{
    // u points up and to the right at 45 degrees, and n is across it. The body runs from 4 units
    // behind the tip to `length`, and the light tip triangle fills those first 4 units.
    const QPointF u(std::sqrt(0.5), -std::sqrt(0.5)), n(-u.y(), u.x());
    const QPointF back = tip + u * length;
    p.setPen(pen(kInk, 1.1));
    p.setBrush(QColor(255, 193, 7));
    p.drawPolygon(QPolygonF({tip + u * 4 + n * 2.2, back + n * 2.2, back - n * 2.2, tip + u * 4 - n * 2.2}));
    p.setBrush(QColor(255, 224, 178));
    p.drawPolygon(QPolygonF({tip, tip + u * 4 + n * 2.2, tip + u * 4 - n * 2.2}));
}

void scissors(QPainter& p, QPointF centre)
{
    p.setPen(pen(kInk, 2.0));
    p.drawLine(centre + QPointF(-8, -9), centre + QPointF(5, 5));  // blades
    p.drawLine(centre + QPointF(8, -9), centre + QPointF(-5, 5));
    p.setBrush(kPaper);
    p.setPen(pen(kRed, 2.2));
    p.drawEllipse(centre + QPointF(-7, 8), 3.2, 3.2);  // handles
    p.drawEllipse(centre + QPointF(7, 8), 3.2, 3.2);
}

void hand(QPainter& p)
{
    p.setPen(pen(kInk, 1.4));
    p.setBrush(QColor(255, 224, 178));
    QPainterPath palm;
    palm.setFillRule(Qt::WindingFill);
    palm.addRoundedRect(QRectF(8, 15, 16, 14), 5, 5);
    // The four fingers are rounded strips, and the outer two (i = 0 and 3) sit 3 units lower.
    // Winding fill plus simplified() merge palm, fingers and thumb into one outline, so no inner
    // edges show where they overlap.
    for (int i = 0; i < 4; ++i) palm.addRoundedRect(QRectF(8 + i * 4, 4 + (i == 0 || i == 3 ? 3 : 0), 4, 16), 2, 2);
    palm.addRoundedRect(QRectF(2, 15, 9, 4), 2, 2);  // thumb
    p.drawPath(palm.simplified());
    p.setPen(pen(kInk, 1.0));
    // These strokes mark the gaps between the fingers inside the merged outline.
    for (qreal x : {12.0, 16.0, 20.0}) p.drawLine(QPointF(x, 8), QPointF(x, 17));
}

void door(QPainter& p)
{
    p.setPen(pen(kInk, 1.4));
    p.setBrush(kWood);
    p.drawRect(QRectF(4, 3, 14, 26));
    p.setBrush(QColor(255, 213, 79));
    p.drawEllipse(QPointF(15, 17), 1.4, 1.4);
    arrow(p, QPointF(16, 16), QPointF(30, 16), kRed, 3.0);
}

void tick(QPainter& p)
{
    p.setPen(pen(kGreen, 4.5));
    p.drawPolyline(QPolygonF({{4, 17}, {12, 25}, {28, 7}}));
}

// Within a case the order matters: later calls paint over earlier ones, for example the cross over
// the stack or the pointer over the lens.
void paint(QPainter& p, Picture picture)
{
    switch (picture) {
    case Picture::ScanPanel: scanner(p); break;
    case Picture::ImagePanel:
        sheet(p, QRectF(3, 3, 18, 24));
        brush(p, QPointF(15, 26));
        break;
    case Picture::Finish:
        stack(p, QRectF(3, 9, 17, 20), 2);
        tick(p);
        break;
    case Picture::Remark:
        p.setPen(pen(kInk, 1.4));
        p.setBrush(QColor(255, 241, 118));
        p.drawRect(QRectF(3, 3, 22, 22));
        p.setPen(pen(QColor(158, 157, 36), 1.2));
        for (qreal y = 9; y < 23; y += 4) p.drawLine(QPointF(6, y), QPointF(21, y));
        pencil(p, QPointF(16, 29), 15);
        break;
    case Picture::DeleteBatch:
        stack(p, QRectF(2, 10, 17, 19), 3);
        cross(p, QPointF(23, 22), 6);
        break;
    case Picture::ImportFolder:
        folder(p, QRectF(2, 10, 28, 19));
        arrow(p, QPointF(16, 1), QPointF(16, 20), kGreen, 3.0);
        break;
    case Picture::ImportPages:
        sheet(p, QRectF(10, 3, 19, 26));
        arrow(p, QPointF(1, 16), QPointF(18, 16), kGreen, 3.0);
        break;
    case Picture::ClearPages:
        folder(p, QRectF(2, 8, 28, 21));
        p.setPen(pen(kPaper, 5));
        p.drawLine(QPointF(8, 27), QPointF(25, 12));
        p.setPen(pen(kRed, 2.8));
        p.drawLine(QPointF(8, 27), QPointF(25, 12));
        break;
    case Picture::Split:
        stack(p, QRectF(2, 9, 16, 20), 2);
        scissors(p, QPointF(22, 15));
        break;
    case Picture::SplitCheck:
        stack(p, QRectF(2, 9, 16, 20), 3);
        magnifier(p, QPointF(19, 15), 6, 0);
        break;
    case Picture::AppendPages:
        sheet(p, QRectF(2, 4, 15, 20));
        sheet(p, QRectF(8, 8, 15, 20));
        plus(p, QPointF(24, 24), 6, kGreen);
        break;
    case Picture::InsertPages:
        sheet(p, QRectF(2, 6, 10, 20), false);
        sheet(p, QRectF(20, 6, 10, 20), false);
        arrow(p, QPointF(16, 1), QPointF(16, 19), kGreen, 3.0);
        p.setPen(pen(kGreen, 2.4));
        p.drawLine(QPointF(11, 26), QPointF(21, 26));
        break;
    case Picture::MovePage:
        sheet(p, QRectF(2, 5, 17, 23));
        arrow(p, QPointF(25, 14), QPointF(25, 2), kBlue, 2.6);
        arrow(p, QPointF(25, 18), QPointF(25, 30), kBlue, 2.6);
        break;
    case Picture::MoveToEntry:
        sheet(p, QRectF(1, 2, 12, 16), false);
        folder(p, QRectF(13, 15, 18, 14));
        arrow(p, QPointF(8, 21), QPointF(20, 21), kBlue, 2.6);
        break;
    case Picture::DeletePage:
        sheet(p, QRectF(3, 2, 19, 26));
        cross(p, QPointF(23, 23), 6);
        break;
    case Picture::Exit: door(p); break;
    case Picture::PreviousPage: arrow(p, QPointF(29, 16), QPointF(3, 16), kBlue, 4.0); break;
    case Picture::NextPage: arrow(p, QPointF(3, 16), QPointF(29, 16), kBlue, 4.0); break;
    case Picture::ZoomIn: magnifier(p, QPointF(13, 13), 9, +1); break;
    case Picture::ZoomOut: magnifier(p, QPointF(13, 13), 9, -1); break;
    case Picture::FitWidth:
        sheet(p, QRectF(9, 3, 14, 26));
        arrow(p, QPointF(12, 16), QPointF(1, 16), kBlue, 2.6);
        arrow(p, QPointF(20, 16), QPointF(31, 16), kBlue, 2.6);
        break;
    case Picture::FitPage:
        sheet(p, QRectF(9, 6, 14, 20));
        p.setPen(pen(kBlue, 2.6));
        for (const QPointF c : {QPointF(3, 3), QPointF(29, 3), QPointF(29, 29), QPointF(3, 29)}) {
            // Each corner mark bends 6 units toward the middle: the corner (29, 3) gets in = (-6,
            // 6).
            const QPointF in((c.x() < 16 ? 6 : -6), (c.y() < 16 ? 6 : -6));
            p.drawPolyline(QPolygonF({c + QPointF(in.x(), 0), c, c + QPointF(0, in.y())}));
        }
        break;
    case Picture::TurnLeft:
        sheet(p, QRectF(12, 11, 15, 19));
        // TurnLeft runs counter-clockwise from 10 degrees over 150; TurnRight mirrors it from 170
        // degrees over -150, turning clockwise.
        turningArrow(p, QPointF(14, 16), 11, 10, 150, kBlue);
        break;
    case Picture::TurnRight:
        sheet(p, QRectF(5, 11, 15, 19));
        turningArrow(p, QPointF(18, 16), 11, 170, -150, kBlue);
        break;
    case Picture::Pointer: pointer(p, QPointF(9, 3), 24); break;
    case Picture::Hand: hand(p); break;
    case Picture::Magnifier:
        sheet(p, QRectF(2, 2, 20, 26));
        p.setPen(pen(kInk, 2.0));
        p.setBrush(kLens);
        p.drawEllipse(QPointF(13, 14), 8.5, 8.5);
        p.setPen(pen(kInk, 1.6));
        p.drawLine(QPointF(9, 12), QPointF(17, 12));
        p.drawLine(QPointF(9, 16), QPointF(17, 16));
        pointer(p, QPointF(20, 16), 15);
        break;
    case Picture::ZoomInTool:
        magnifier(p, QPointF(12, 12), 8.5, +1);
        pointer(p, QPointF(20, 15), 16);
        break;
    case Picture::ZoomOutTool:
        magnifier(p, QPointF(12, 12), 8.5, -1);
        pointer(p, QPointF(20, 15), 16);
        break;
    case Picture::ZoomAreaTool:
        // This is a plain dashed pen, not pen(), so it keeps Qt's default caps and joins.
        p.setPen(QPen(kInk, 1.6, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(2, 2, 22, 18));
        magnifier(p, QPointF(19, 18), 6.5, +1);
        break;
    case Picture::OnePage: pageGrid(p, 1, 1); break;
    case Picture::TwoPages: pageGrid(p, 2, 1); break;
    case Picture::FourPages: pageGrid(p, 2, 2); break;
    case Picture::EightPages: pageGrid(p, 4, 2); break;
    }
}

}  // namespace

QIcon drawnIcon(Picture picture)
{
    QIcon icon;
    for (int size : {16, 24, 32}) {
        QPixmap pixmap(size, size);
        // The transparent fill leaves everything outside the drawn shapes clear, so the toolbar
        // background shows through.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // The 16 pixel icon scales by 0.5 and the 24 pixel one by 0.75, so one set of grid
        // coordinates serves every size.
        p.scale(size / kGrid, size / kGrid);
        paint(p, picture);
        // Painting is ended before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon actionIcon(const char* themeName, Picture picture)
{
    const QString name = QString::fromLatin1(themeName);
    // A theme icon is used only when the name is non-empty and the current theme has it.
    if (!name.isEmpty() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    return drawnIcon(picture);
}

}  // namespace kavo
