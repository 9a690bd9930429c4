/**
 * The sandbox page's script. It exposes nothing on `window`: the pad reaches it only by
 * messages, and scripts never run here (see relay.ts).
 */
import { startRelay } from './relay';
import SandboxWorker from './worker?worker&inline';

const relay = startRelay({
  window,
  parent: window.parent,
  ownOrigin: self.origin,
  createWorker: () => new SandboxWorker({ name: 'zest-script' }),
  setTimeout: (callback, ms) => window.setTimeout(callback, ms),
  clearTimeout: (handle) => window.clearTimeout(handle as number),
});

// WebKit may keep a discarded frame's Workers alive for a while; end them with the frame.
window.addEventListener('pagehide', () => relay.dispose());
