// A two-dimensional XY line chart of one series on the 0 to 1 scale, as the
// gamma window draws its curve.
#pragma once

#include "platform/widgets/Controls.h"

#include <QColor>
#include <QPointF>
#include <QVector>

class QChart;
class QChartView;
class QLineSeries;

namespace gma {

class XYChart : public plat::Control {
public:
    XYChart(QWidget* parent, QString name);

    // Replaces the series' points.
    void SetData(const QVector<QPointF>& points);
    const QVector<QPointF>& Data() const { return points_; }

    // Plot backdrop: solid fill, thick inner frame, drop shadow.
    void SetBackdrop(const QColor& fill, bool thickFrame, bool shadow);
    QColor BackdropColor() const { return backdrop_; }

    void SetSeriesColor(const QColor& color);
    QColor SeriesColor() const { return seriesColor_; }

private:
    QChart* chart_;
    QLineSeries* series_;
    QVector<QPointF> points_;
    QColor backdrop_;
    QColor seriesColor_;
};

}  // namespace gma
