// Draws the report page's charts with Chart.js from the data the page carries as JSON in its
// element "report-data". Every text from a report reaches the page only as canvas text, never as
// markup.
"use strict";
(function () {
  const data = JSON.parse(document.getElementById("report-data").textContent);

  const PHASES = [
    { name: "active", fill: "#e3f4e6" },
    { name: "inactive", fill: "#fdf1cf" },
    { name: "background", fill: "#e1e3ee" },
  ];
  const UNKNOWN_PHASE = { name: "unknown", fill: "#ffffff" };
  const GAP_BAR = "#c0392b";
  const DRIVE_DASHES = [[], [6, 4]];
  const MARK_COLOURS = {
    warning: ["#d35400", "#e67e22", "#b03a2e", "#f39c12", "#a04000", "#dc7633", "#922b21", "#ca6f1e"],
    lock: ["#2c3e50", "#1f618d", "#5d6d7e", "#148f77", "#34495e", "#117a65"],
    app: ["#8e44ad", "#6c3483", "#a569bd", "#4a235a", "#bb8fce", "#7d3c98"],
  };
  const ROWS = ["warning", "lock", "app"];
  const LEGEND_ENTRIES_PER_ROW = 10;
  const ROW_NAMES = { warning: "warning events", lock: "lock and display", app: "application state" };

  const phaseOf = (state) => PHASES[state] || UNKNOWN_PHASE;

  // The fewest decimals that write `step` exactly (up to 6), so ticks never repeat or round.
  function decimalsFor(step) {
    for (let decimals = 0; decimals < 6; ++decimals) {
      const scaled = step * Math.pow(10, decimals);
      if (Math.abs(scaled - Math.round(scaled)) < 1e-6 * Math.max(1, scaled)) return decimals;
    }
    return 6;
  }

  function tickStep(ticks) {
    return ticks.length > 1 ? Math.abs(ticks[1].value - ticks[0].value) : 1;
  }

  // One time unit for a whole axis: seconds up to three minutes, minutes beyond.
  function timeUnit(end) {
    return end > 180 ? { name: "min", seconds: 60 } : { name: "s", seconds: 1 };
  }

  // A round step for the time axis, in seconds: at most ten ticks, and of those the step that ends
  // the axis nearest after the end (the smaller step when two end it equally near).
  function timeStep(end, unit) {
    const steps =
      unit.seconds === 60 ? [30, 60, 120, 180, 300, 600, 900, 1800, 3600, 7200, 14400] : [1, 2, 5, 10, 15, 20, 30, 60];
    let best = steps[steps.length - 1];
    let bestLeftover = Infinity;
    for (const step of steps) {
      const ticks = Math.ceil(end / step);
      const leftover = ticks * step - end;
      if (ticks <= 10 && leftover < bestLeftover) {
        best = step;
        bestLeftover = leftover;
      }
    }
    return best;
  }

  function timeAxis(end) {
    const unit = timeUnit(end);
    const step = timeStep(Math.max(end, 1), unit);
    const decimals = decimalsFor(step / unit.seconds);
    return {
      type: "linear",
      min: 0,
      max: Math.max(step, Math.ceil(end / step) * step),
      ticks: {
        stepSize: step,
        autoSkip: false,
        maxRotation: 0,
        callback: (value) => (value / unit.seconds).toFixed(decimals) + " " + unit.name,
      },
      title: { display: true, text: "time since the measurement started (" + unit.name + ")" },
      grid: { color: "#e5e5ea" },
    };
  }

  // A time for a tooltip: "95.0 s", or "1 min 35.0 s".
  function timeText(seconds) {
    if (seconds < 60) return seconds.toFixed(1) + " s";
    const minutes = Math.floor(seconds / 60);
    return minutes + " min " + (seconds - minutes * 60).toFixed(1) + " s";
  }

  function valueText(value, unit) {
    const digits = Math.abs(value) >= 100 ? 0 : Math.abs(value) >= 10 ? 1 : 2;
    return value.toFixed(digits) + " " + unit;
  }

  function valueAxis(unit) {
    return {
      type: "linear",
      beginAtZero: true,
      grace: "5%",
      ticks: {
        maxTicksLimit: 6,
        callback: (value, index, ticks) => value.toFixed(decimalsFor(tickStep(ticks))) + " " + unit,
      },
      grid: { color: "#e5e5ea" },
    };
  }

  // Hatching for observation gaps.
  function gapPattern(context) {
    const tile = document.createElement("canvas");
    tile.width = 8;
    tile.height = 8;
    const pen = tile.getContext("2d");
    pen.strokeStyle = "rgba(231, 76, 60, 0.55)";
    pen.lineWidth = 2;
    pen.beginPath();
    pen.moveTo(0, 8);
    pen.lineTo(8, 0);
    pen.stroke();
    return context.createPattern(tile, "repeat");
  }

  // Shades the application phases behind the data and hatches observation gaps under a red bar.
  const phaseShading = {
    id: "phaseShading",
    beforeDatasetsDraw(chart, args, options) {
      const { ctx, chartArea: area, scales } = chart;
      const x = scales.x;
      const clampX = (value) => Math.min(area.right, Math.max(area.left, x.getPixelForValue(value)));
      ctx.save();
      for (const phase of options.phases || []) {
        const left = clampX(phase.from);
        ctx.fillStyle = phaseOf(phase.state).fill;
        ctx.fillRect(left, area.top, Math.max(0.5, clampX(phase.to) - left), area.bottom - area.top);
      }
      const hatch = gapPattern(ctx);
      for (const gap of options.gaps || []) {
        const left = clampX(gap.from);
        const width = Math.max(2, clampX(gap.to) - left);
        ctx.fillStyle = hatch;
        ctx.fillRect(left, area.top, width, area.bottom - area.top);
        ctx.fillStyle = GAP_BAR;
        ctx.fillRect(left, area.top, width, 5);
      }
      ctx.restore();
    },
  };

  // The points of a series, with a break (a null) wherever an observation gap lies between two.
  function pointsWithBreaks(series, gaps) {
    const points = [];
    let previous = null;
    for (const point of series) {
      if (previous !== null && gaps.some((gap) => gap.from < point.x && gap.to > previous.x)) {
        points.push({ x: (previous.x + point.x) / 2, y: null });
      }
      points.push(point);
      previous = point;
    }
    return points;
  }

  function lineDataset(label, series, gaps, colour, scale, dash) {
    const points = pointsWithBreaks(
      series.map((point) => ({ x: point.at, y: point.value / scale, state: point.state, comparable: point.comparable })),
      gaps
    );
    return {
      label,
      data: points,
      borderColor: colour,
      backgroundColor: colour,
      borderWidth: 2,
      borderDash: dash || [],
      spanGaps: false,
      pointRadius: 3,
      pointHoverRadius: 5,
      pointBackgroundColor: (context) => (context.raw && context.raw.comparable ? colour : "#ffffff"),
      pointBorderColor: colour,
    };
  }

  const baseOptions = {
    animation: false,
    responsive: true,
    maintainAspectRatio: false,
    parsing: true,
    normalized: true,
    interaction: { mode: "nearest", axis: "x", intersect: false },
  };

  const charts = [];

  function makeChart(canvasId, config) {
    const canvas = document.getElementById(canvasId);
    if (!canvas) return;
    charts.push(new Chart(canvas.getContext("2d"), config));
  }

  // CPU, memory or frame rate over time: one line per drive on the same axes.
  function lineChart(canvasId, metric) {
    const drives = data.drives;
    const datasets = drives.map((drive, index) =>
      lineDataset(
        drives.length > 1 ? drive.label : metric.title,
        drive.series[metric.key],
        drive.gaps,
        metric.colours[index],
        metric.scale,
        DRIVE_DASHES[index]
      )
    );
    makeChart(canvasId, {
      type: "line",
      data: { datasets },
      options: Object.assign({}, baseOptions, {
        scales: { x: timeAxis(data.end), y: valueAxis(metric.unit) },
        plugins: {
          legend: { display: drives.length > 1 },
          phaseShading: drives.length === 1 ? { phases: drives[0].phases, gaps: drives[0].gaps } : { gaps: [] },
          tooltip: {
            callbacks: {
              title: (items) => (items.length ? timeText(items[0].parsed.x) : ""),
              label: (item) => (drives.length > 1 ? item.dataset.label + ": " : "") + valueText(item.parsed.y, metric.unit),
              afterLabel: (item) =>
                "phase " + phaseOf(item.raw.state).name + ", interval " + (item.raw.comparable ? "comparable" : "not comparable"),
            },
          },
        },
      }),
      plugins: [phaseShading],
    });
  }

  // The timeline: one row per kind of mark, one legend entry per label.
  function timelineChart(canvasId) {
    const drive = data.drives[0];
    const datasets = [];
    for (const row of ROWS) {
      // The most frequent labels of a row each have a legend entry; the rest share one.
      const counts = new Map();
      for (const mark of drive.marks) {
        if (mark.row === row) counts.set(mark.label, (counts.get(mark.label) || 0) + 1);
      }
      const named = [...counts.keys()].sort((a, b) => counts.get(b) - counts.get(a)).slice(0, LEGEND_ENTRIES_PER_ROW);
      const labelOf = (mark) => (named.includes(mark.label) ? mark.label : "other " + ROW_NAMES[row]);
      const labels = [...new Set(drive.marks.filter((mark) => mark.row === row).map(labelOf))];
      labels.forEach((label, index) => {
        const colours = MARK_COLOURS[row];
        datasets.push({
          label,
          row,
          data: drive.marks
            .filter((mark) => mark.row === row && labelOf(mark) === label)
            .map((mark) => ({ x: mark.at, y: ROWS.indexOf(row), detail: label === mark.label ? mark.detail : mark.label + " " + mark.detail })),
          pointStyle: "line",
          rotation: 90,
          radius: 9,
          hoverRadius: 11,
          borderWidth: 2,
          hoverBorderWidth: 3,
          borderColor: colours[index % colours.length],
          backgroundColor: colours[index % colours.length],
        });
      });
    }
    makeChart(canvasId, {
      type: "scatter",
      data: { datasets },
      options: Object.assign({}, baseOptions, {
        interaction: { mode: "nearest", intersect: true },
        scales: {
          x: timeAxis(data.end),
          y: {
            type: "linear",
            min: -0.5,
            max: ROWS.length - 0.5,
            reverse: true,
            afterBuildTicks: (axis) => {
              axis.ticks = ROWS.map((row, index) => ({ value: index }));
            },
            ticks: { callback: (value) => ROW_NAMES[ROWS[value]] || "" },
            grid: { color: "#e5e5ea" },
          },
        },
        plugins: {
          phaseShading: { phases: drive.phases, gaps: drive.gaps },
          legend: { position: "bottom", labels: { usePointStyle: true, boxWidth: 8, font: { size: 11 } } },
          tooltip: {
            callbacks: {
              title: (items) => (items.length ? timeText(items[0].parsed.x) : ""),
              label: (item) => ROW_NAMES[item.dataset.row] + ": " + item.dataset.label,
              afterLabel: (item) => item.raw.detail || "",
            },
          },
        },
      }),
      plugins: [phaseShading],
    });
  }

  const METRICS = {
    cpu: { key: "cpu", title: "CPU", unit: "%", scale: 1, colours: ["#0a84ff", "#ff9f0a"] },
    memory: { key: "memory", title: "Memory footprint", unit: "MiB", scale: 1024 * 1024, colours: ["#30a14e", "#ff375f"] },
    fps: { key: "fps", title: "Frames enqueued per second", unit: "fps", scale: 1, colours: ["#bf5af2", "#64d2ff"] },
  };
  lineChart("cpu-chart", METRICS.cpu);
  lineChart("memory-chart", METRICS.memory);
  lineChart("fps-chart", METRICS.fps);
  timelineChart("timeline-chart");

  // Charts take the printed page's width, and the window's again after.
  window.addEventListener("beforeprint", () => charts.forEach((chart) => chart.resize()));
  window.addEventListener("afterprint", () => charts.forEach((chart) => chart.resize()));
})();
