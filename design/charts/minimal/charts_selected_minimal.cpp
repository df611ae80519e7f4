// MINIMAL BODY of the selected colour, standing in until the current chart and
// its operations land with the records they own: the instrument's readings
// already fill it. Remove this file when the chart records are built.
#include "design/charts/charts.h"

ChartEntry C_Selected;
