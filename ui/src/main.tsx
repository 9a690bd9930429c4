import { render } from 'preact';
import { ZestApp } from './modules/shell/ZestApp';
import { createPadController } from './modules/shell/padController';
import { createStatusLine } from './modules/shell/statusLine';
import { createWorkspaceRuntime } from './modules/workspace/runtime';
import { createZestBridge } from './platform/bridge';
import { createWebKitTransport } from './platform/transport';
import './modules/shell/pad.css';

const bridge = createZestBridge(createWebKitTransport());
const pad = createPadController(bridge.window);
const status = createStatusLine();
const runtime = createWorkspaceRuntime({ bridge });

bridge.window.onOpened(() => pad.opened());
bridge.window.onToggleTransparent(() => pad.toggleTranslucent());
bridge.window.onTogglePinned(() => pad.togglePinned());

const root = document.getElementById('root');
if (!root) throw new Error('missing #root element');
render(<ZestApp bridge={bridge} runtime={runtime} pad={pad} status={status} />, root);

// Last: the native core delivers the events it held back as soon as it hears this.
bridge.ready().catch(() => {
  // Without the host there is nothing to announce to; the page still works as a plain pad.
});
