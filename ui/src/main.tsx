import { render } from 'preact';
import { createZestBridge } from './platform/bridge';
import { createWebKitTransport } from './platform/transport';
import { Pad } from './modules/shell/Pad';
import { createPadController } from './modules/shell/padController';
import './modules/shell/pad.css';

const bridge = createZestBridge(createWebKitTransport());
const controller = createPadController(bridge.window);

const root = document.getElementById('root');
if (!root) throw new Error('missing #root element');
render(<Pad controller={controller} windowOps={bridge.window} />, root);

bridge.window.onOpened(() => controller.opened());
bridge.window.onToggleTransparent(() => controller.toggleTranslucent());
bridge.window.onTogglePinned(() => controller.togglePinned());

// Last: the native core delivers the events it held back as soon as it hears this.
bridge.ready().catch(() => {
  // Without the host there is nothing to announce to; the page still works as a plain pad.
});
