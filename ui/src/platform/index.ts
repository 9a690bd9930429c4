export type { BridgeTransport, EventCallback, TransportScope, ZestEventHub } from './transport';
export { createWebKitTransport } from './transport';
export type { ZestBridge } from './bridge';
export { createZestBridge } from './bridge';
export type { WorkspaceSlice } from './workspaceSlice';
export type { DragStart, WindowSlice } from './windowSlice';
export { PAD_OPENED, TOGGLE_PINNED, TOGGLE_TRANSPARENT } from './windowSlice';
export type { ApplyHotkeyMapResult, HotkeyRegistration, HotkeySnapshot, HotkeysSlice } from './hotkeysSlice';
export type { ScriptsSlice } from './scriptsSlice';
