/*
 * Builds a line chart of one series on two fixed 0 to 1 value axes, and lets the gamma window
 * replace its points and restyle it. Each setter also keeps its value in a member, so the getters
 * answer without asking the chart.
 */
#include "gamma/XYChart.h"

#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QValueAxis>

namespace gma {

XYChart::XYChart(QWidget* parent, QString name)
    // The view owns the chart it is made with; a chart set later would leave
    // the view's first one to its caller.
    : Control(new QChartView(new QChart(), parent), std::move(name), -1),
      chart_(static_cast<QChartView*>(widget_)->chart()), series_(new QLineSeries()) {
    auto* view = static_cast<QChartView*>(widget_);
    chart_->legend()->hide();
    chart_->addSeries(series_);
    auto* x = new QValueAxis();
    auto* y = new QValueAxis();
    // Six ticks over 0 to 1 put grid lines at every 0.2, each labelled with one decimal.
    for (QValueAxis* axis : {x, y}) {
        axis->setRange(0, 1);
        axis->setTickCount(6);
        axis->setLabelFormat(QStringLiteral("%.1f"));
    }
    chart_->addAxis(x, Qt::AlignBottom);
    chart_->addAxis(y, Qt::AlignLeft);
    // The series and both axes are already on the chart when the series attaches to them, as
    // QtCharts requires.
    series_->attachAxis(x);
    series_->attachAxis(y);
    chart_->setMargins(QMargins(2, 2, 2, 2));
    chart_->setAnimationOptions(QChart::NoAnimation);
    view->setRenderHint(QPainter::Antialiasing, true);
}

void XYChart::SetData(const QVector<QPointF>& points) {
    // The copy serves Data(); the series gets its own list of the same points.
    points_ = points;
    series_->replace(QList<QPointF>(points.begin(), points.end()));
}

void XYChart::SetBackdrop(const QColor& fill, bool thickFrame, bool shadow) {
    backdrop_ = fill;
    chart_->setPlotAreaBackgroundVisible(true);
    chart_->setPlotAreaBackgroundBrush(QBrush(fill, Qt::SolidPattern));
    chart_->setPlotAreaBackgroundPen(thickFrame ? QPen(QColor(64, 64, 64), 3) : QPen(Qt::NoPen));
    chart_->setDropShadowEnabled(shadow);
}

void XYChart::SetSeriesColor(const QColor& color) {
    seriesColor_ = color;
    QPen pen(color, 2, Qt::SolidLine);
    series_->setPen(pen);
}

}  // namespace gma
