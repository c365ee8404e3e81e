// The player page's scopes: one panel per channel with its voice's wave,
// triggered on a rising zero crossing so that a steady tone stands still,
// scaled to fill the panel (a gain per channel that follows the wave's peak
// smoothly, shown small), and its level. An idle channel shows a dim line.

const colours = ['#5f5', '#6cf', '#fc5', '#f7a', '#b9f', '#5ed', '#fa6', '#ccc'];
const fullScale = 32768;  // the voices' output units: a 16-bit sample's
const idlePeak = 4;       // below this a channel is idle
const fill = 0.85;      // of the panel's half height
const release = 0.94;   // the peak's fall each drawing

export class Scopes {
  constructor(container) {
    this.container = container;
    this.panels = [];
  }

  // Panels for a module's channels.
  layout(channels) {
    this.panels = Array.from({ length: channels }, (_, k) => {
      const panel = document.createElement('div');
      panel.className = 'scope';
      const canvas = document.createElement('canvas');
      const label = document.createElement('span');
      const level = document.createElement('div');
      level.className = 'level';
      panel.append(canvas, label, level);
      return { panel, canvas, label, level, peak: 0, channel: k + 1 };
    });
    this.container.replaceChildren(...this.panels.map((p) => p.panel));
    this.clear();
  }

  // At rest: flat lines, no level.
  clear() {
    for (const p of this.panels) {
      p.peak = 0;
      this.drawPanel(p, null, 0);
    }
  }

  // waves: each channel's points, at [c * points + i]; levels 0 to 1.
  draw(waves, levels) {
    const points = waves && this.panels.length ? Math.floor(waves.length / this.panels.length) : 0;
    this.panels.forEach((p, c) => {
      const wave = points ? waves.subarray(c * points, (c + 1) * points) : null;
      this.drawPanel(p, wave, levels[c] || 0);
    });
  }

  drawPanel(p, wave, level) {
    const { canvas } = p;
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    const g = canvas.getContext('2d');
    g.clearRect(0, 0, width, height);
    // About its mean: a voice that holds a level (a sample ended off zero) is idle.
    let mean = 0;
    if (wave) for (const x of wave) mean += x / wave.length;
    let peak = 0;
    if (wave) for (const x of wave) peak = Math.max(peak, Math.abs(x - mean));
    p.peak = Math.max(peak, p.peak * release);
    const idle = p.peak < idlePeak;
    const mid = height / 2;
    g.lineWidth = 2 * ratio;
    g.lineJoin = 'round';
    g.strokeStyle = idle ? '#2a3a2a' : colours[(p.channel - 1) % colours.length];
    g.beginPath();
    if (idle || !wave) {
      g.moveTo(0, mid);
      g.lineTo(width, mid);
    } else {
      // Half the points from the first rising zero crossing in the first half.
      const shown = wave.length >> 1;
      let start = 0;
      for (let i = 1; i < wave.length - shown; ++i) {
        if (wave[i - 1] < mean && wave[i] >= mean) {
          start = i;
          break;
        }
      }
      const gain = (fill * mid) / p.peak;
      for (let i = 0; i < shown; ++i) {
        const x = (i / (shown - 1)) * width;
        const y = mid - (wave[start + i] - mean) * gain;
        if (i === 0) g.moveTo(x, y);
        else g.lineTo(x, y);
      }
    }
    g.stroke();
    const gain = idle ? '' : ` ×${(fullScale / p.peak).toFixed(1)}`;
    p.label.textContent = idle ? `${p.channel} idle` : `${p.channel}${gain}`;
    p.level.style.height = `${Math.round(100 * Math.min(1, level))}%`;
  }
}
