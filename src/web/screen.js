// The VGA picture on a canvas: 4:3 in the largest area of its box, first
// enlarged by whole factors without smoothing, then smoothly to the size, so
// pixel edges stay sharp at any size. Pictures wait for their sound: each is
// shown once the worklet has played the frames that came before it.
import { between } from './ring.js';

export class Screen {
  constructor(canvas) {
    this.canvas = canvas;
    this.context = canvas.getContext('2d');
    this.source = document.createElement('canvas');
    this.prescaled = document.createElement('canvas');
    this.hasPicture = false;
    this.queue = [];
    this.shown = 0;
    new ResizeObserver(() => this.layout()).observe(canvas.parentElement);
    this.layout();
  }

  // A picture of the run, at sound frame `at` of the ring.
  enqueue(picture) {
    this.queue.push(picture);
    // safety: a ring that does not move (sound off) must not hoard pictures.
    if (this.queue.length > 256) this.queue.splice(0, this.queue.length - 256);
  }

  // Shows the latest picture whose sound has been played.
  present(playedFrames) {
    let latest = null;
    while (this.queue.length && between(this.queue[0].at, playedFrames) <= 0) {
      latest = this.queue.shift();
    }
    if (latest) this.show(latest.rgba, latest.width, latest.height);
  }

  // Shows what is still queued at once (the run has ended).
  flush() {
    if (this.queue.length) {
      const last = this.queue[this.queue.length - 1];
      this.queue = [];
      this.show(last.rgba, last.width, last.height);
    }
  }

  show(rgba, width, height) {
    if (this.source.width !== width || this.source.height !== height) {
      this.source.width = width;
      this.source.height = height;
    }
    const pixels = new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, width * height * 4);
    this.source.getContext('2d').putImageData(new ImageData(pixels, width, height), 0, 0);
    this.hasPicture = true;
    ++this.shown;
    this.draw();
  }

  layout() {
    const box = this.canvas.parentElement.getBoundingClientRect();
    let width = box.width;
    let height = box.height;
    if (width * 3 > height * 4) width = (height * 4) / 3;
    else height = (width * 3) / 4;
    const ratio = window.devicePixelRatio || 1;
    this.canvas.style.width = `${width}px`;
    this.canvas.style.height = `${height}px`;
    this.canvas.width = Math.max(1, Math.round(width * ratio));
    this.canvas.height = Math.max(1, Math.round(height * ratio));
    this.draw();
  }

  draw() {
    const { canvas, context, source, prescaled } = this;
    context.fillStyle = '#000';
    context.fillRect(0, 0, canvas.width, canvas.height);
    if (!this.hasPicture) return;
    // The smallest whole factors that reach the canvas.
    const kx = Math.max(1, Math.ceil(canvas.width / source.width));
    const ky = Math.max(1, Math.ceil(canvas.height / source.height));
    if (prescaled.width !== source.width * kx || prescaled.height !== source.height * ky) {
      prescaled.width = source.width * kx;
      prescaled.height = source.height * ky;
    }
    const p = prescaled.getContext('2d');
    p.imageSmoothingEnabled = false;
    p.drawImage(source, 0, 0, prescaled.width, prescaled.height);
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = 'high';
    context.drawImage(prescaled, 0, 0, canvas.width, canvas.height);
  }
}
