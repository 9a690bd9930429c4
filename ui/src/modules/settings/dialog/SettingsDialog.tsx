import type { JSX } from 'preact';
import { useCallback, useSyncExternalStore } from 'preact/compat';
import { useEffect, useId, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { clearTransientShortcutToasts, ToastHost } from '../../toast';
import type { SnippetRuntime } from '../../snippets/runtime';
import { AppearanceTab } from '../appearance/AppearanceTab';
import type { ShortcutSettingsController } from '../hotkeys/controller';
import { ShortcutsTab } from '../hotkeys/ShortcutsTab';
import { useRuntimeState } from '../controls/useRuntimeState';
import type { PreferenceRuntime } from '../preferences/runtime';
import { ImportExportTab } from '../scripts/ImportExportTab';
import { ScriptsTab } from '../scripts/ScriptsTab';
import type { ScriptSettingsRuntime } from '../scripts/types';
import { ConnectTab } from '../connect/ConnectTab';
import type { CloudSettingsActionsRuntime } from '../connect/actions';
import type { CloudSettings } from '../connect/cloudSettings';
import { LiveSendCard } from '../connect/LiveSendCard';
import { RestoreDefaultsCard } from '../connect/RestoreDefaultsCard';
import { isRestoreBlocked } from '../connect/restoreDefaults';
import { LiveSendTab } from '../liveSend/LiveSendTab';
import { DebugSettingsPanel } from '../debug/DebugSettingsPanel';
import { isDebugEnabled, networkDebugStorage, type NetworkDebugStorage } from '../../networkDebug';
import type { LiveSendRuntime, LiveSendSnapshot } from '../../liveSend/types';
import { BUILD_SETTINGS } from '../../../model/buildSettings';
import {
  availableTabs,
  canChangeTab,
  LOCAL_FEATURES,
  isSidebarCollapsed,
  isTabAvailable,
  liveSendFeatures,
  openingTab,
  panelWidth,
  SETTINGS_TAB_TITLES,
  shownTab,
  titleAccessory,
  type SettingsFeatures,
  type SettingsTab,
} from './rules';
import './settingsDialog.css';
import { LineIcon } from '../../icons/LineIcon';

export interface SettingsDialogProps {
  preferences: PreferenceRuntime;
  snippets: SnippetRuntime;
  scripts: ScriptSettingsRuntime;
  shortcuts: ShortcutSettingsController;
  /** The account's connection; absent in a pad without cloud. */
  cloud?: { settings: CloudSettings; actions: CloudSettingsActionsRuntime };
  /** What this pad offers beyond the local tabs; with `liveSend`, its Live Send part comes from the runtime. */
  features?: SettingsFeatures;
  /** Live Send, in a build that has it: its snapshot's settings feed the Live Send tab and the Connect switch. */
  liveSend?: Pick<LiveSendRuntime, 'subscribe' | 'getSnapshot'> | undefined;
  /** The tab this opening starts on, while it is available; otherwise the usual one. */
  initialTab?: SettingsTab | undefined;
  /**
   * A friend-request toast's "View": defined at opening, the dialog starts on the Live Send tab's
   * requests; every new value while open shows them again, with the filter text cleared.
   */
  liveSendRequests?: number | undefined;
  /** The network debug log the Debug tab shows; the page's own store unless given. */
  debugStorage?: NetworkDebugStorage;
  /**
   * The factory reset of this device, offered on the Connect tab: runs it and reports a failure,
   * settling when it is over. Its running state is the script runtime's `restoring`.
   */
  onRestoreDefaults?: (() => Promise<void>) | undefined;
  /** Escape, the backdrop or the window shrinking below the minimum; the caller refocuses the editor. */
  onClose(): void;
}

const TAB_ICONS: Record<SettingsTab, JSX.Element> = {
  connect: <path d="M6.5 9.5 9.5 6.5M7 4.5l1.5-1.5a2.8 2.8 0 0 1 4 4L11 8.5M9 11.5 7.5 13a2.8 2.8 0 0 1-4-4L5 7.5" />,
  'live-send': <path d="M2.5 7.5 13.5 2.5 9.5 13.5 7.5 8.5Z M7.5 8.5 13.5 2.5" />,
  appearance: (
    <>
      <path d="M8 2a6 6 0 1 0 0 12c1 0 1.3-.8.9-1.5-.5-.9 0-2 1.1-2H12a2.5 2.5 0 0 0 2-2.5C14 4.6 11.3 2 8 2Z" />
      <circle cx="5" cy="7" r=".8" />
      <circle cx="8" cy="4.8" r=".8" />
      <circle cx="11" cy="6.5" r=".8" />
    </>
  ),
  shortcuts: <path d="M2 4.5h12v7H2zM4.5 7h1M7.5 7h1M10.5 7h1M5 9.5h6" />,
  scripts: <path d="M5.5 4.5 2 8l3.5 3.5M10.5 4.5 14 8l-3.5 3.5M9 3 7 13" />,
  'import-export': <path d="M5 2.5v9M2.5 9 5 11.5 7.5 9M11 13.5v-9M8.5 7 11 4.5 13.5 7" />,
  debug: (
    <path d="M5.5 5.5h5v5a2.5 2.5 0 0 1-5 0ZM6.5 5.5a1.5 1.5 0 0 1 3 0M3 8h2.5M10.5 8H13M3.5 12l2.2-1M12.5 12l-2.2-1" />
  ),
};

/**
 * Swallows the click that ends a press on the backdrop: the dialog is gone by the time the
 * button comes up, and the click would otherwise land on whatever was under it. The listener
 * stays until that click comes, even though the dialog unmounts first; a new press means it
 * never will (the pointer left the window, say), and then nothing is swallowed.
 */
function swallowNextClick(target: Window) {
  const stop = () => {
    target.removeEventListener('click', swallow, true);
    target.removeEventListener('mousedown', stop, true);
  };
  const swallow = (event: MouseEvent) => {
    event.preventDefault();
    event.stopImmediatePropagation();
    stop();
  };
  target.addEventListener('click', swallow, true);
  target.addEventListener('mousedown', stop, true);
}

const measureCollapsed = () => isSidebarCollapsed(panelWidth(window.innerWidth));

const NO_LIVE_SEND = {
  subscribe: () => () => undefined,
  getSnapshot: () => undefined,
};

/** The runtime's latest snapshot, or undefined without one. */
function useLiveSendSnapshot(
  runtime: Pick<LiveSendRuntime, 'subscribe' | 'getSnapshot'> | undefined,
): LiveSendSnapshot | undefined {
  const source = runtime ?? NO_LIVE_SEND;
  const subscribe = useCallback((listener: () => void) => source.subscribe(listener), [source]);
  const read = useCallback((): LiveSendSnapshot | undefined => source.getSnapshot(), [source]);
  return useSyncExternalStore(subscribe, read);
}

/** The settings dialog: a sidebar of tabs over the pad. */
export function SettingsDialog({
  preferences,
  snippets,
  scripts,
  shortcuts,
  cloud,
  features: offered = LOCAL_FEATURES,
  liveSend,
  initialTab,
  liveSendRequests,
  debugStorage = networkDebugStorage,
  onRestoreDefaults,
  onClose,
}: SettingsDialogProps) {
  const snapshot = useLiveSendSnapshot(liveSend);
  const liveSendSettings = snapshot?.settings;
  // The Connect tab needs the cloud it shows; the Live Send tab follows what the runtime offers now;
  // the Debug tab comes with the build's debug log, and its store answers only inside the host.
  const features: SettingsFeatures = {
    ...offered,
    debug: isDebugEnabled(),
    debugStore: debugStorage.available,
    ...(cloud ? {} : { cloudCategories: false }),
    ...(liveSend
      ? liveSendFeatures(
          BUILD_SETTINGS.features.liveSend,
          snapshot ? { settings: snapshot.settings !== undefined, running: snapshot.runtimeEnabled } : null,
        )
      : {}),
  };
  const titleId = useId();
  const panelRef = useRef<HTMLDivElement>(null);
  const [chosen, setChosen] = useState<SettingsTab>(() =>
    liveSendRequests !== undefined ? 'live-send' : (initialTab ?? openingTab(features)),
  );
  // The Live Send tab starts on its requests when a "View" brought it up.
  const [showRequests, setShowRequests] = useState(liveSendRequests !== undefined);
  const [collapsed, setCollapsed] = useState(measureCollapsed);
  const scriptState = useRuntimeState(scripts);
  const { restoring } = scriptState;
  const shortcutState = useRuntimeState(shortcuts);
  const { registrationIssue } = shortcutState;
  const { capture } = shortcutState;
  // The Connect tab adds its own cloud actions to these.
  const restoreBlocked = isRestoreBlocked({
    cloudBusy: false,
    shortcutsBusy: shortcutState.busy,
    capturing: capture.target !== null || capture.pending || capture.accepted !== null,
    scriptSettingsSaving: scriptState.settingsSaving,
    importing: scriptState.importing,
    restoring,
  });
  const restoreDefaults = onRestoreDefaults && { blocked: restoreBlocked, onRestore: onRestoreDefaults };

  // Every opening reads the hotkey service afresh; closing ends any recording.
  useEffect(() => {
    shortcuts.open();
    return () => shortcuts.close();
  }, [shortcuts]);

  // A key typed into an earlier opening is not kept. This and the focus and Escape below take
  // hold at the commit, not after the first paint: a user who types at once must not have the
  // key wiped, the focus taken from the field, or the Escape lost.
  const cloudActions = cloud?.actions;
  useLayoutEffect(() => {
    cloudActions?.reset();
    return () => cloudActions?.reset();
  }, [cloudActions]);

  useEffect(() => {
    const onResize = () => setCollapsed(measureCollapsed());
    onResize();
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);

  // Keys typed while the dialog is open belong to it, not to the editor underneath.
  useLayoutEffect(() => {
    panelRef.current?.focus({ preventScroll: true });
  }, []);

  // Controls that handle Escape themselves (an open picker or list) consume it first.
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  useLayoutEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      event.preventDefault();
      closeRef.current();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);

  const tab = shownTab(chosen, features);
  const tabs = availableTabs(features);
  const accessory = titleAccessory(tab, features);

  const select = (target: SettingsTab) => {
    if (target === tab || !canChangeTab(target, features, scripts.getState().restoring)) return;
    clearTransientShortcutToasts();
    setChosen(target);
    setShowRequests(false);
  };

  // A later "View" brings the requests up from any tab; the Live Send tab itself follows the counter.
  const seenRequests = useRef(liveSendRequests);
  useEffect(() => {
    if (seenRequests.current === liveSendRequests) return;
    seenRequests.current = liveSendRequests;
    if (liveSendRequests === undefined || tab === 'live-send') return;
    if (!canChangeTab('live-send', features, scripts.getState().restoring)) return;
    clearTransientShortcutToasts();
    setChosen('live-send');
    setShowRequests(true);
  });

  // Up and Down walk the sidebar, as in any vertical tab list.
  const onTabKey = (event: KeyboardEvent) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    event.preventDefault();
    const next = tabs[tabs.indexOf(tab) + (event.key === 'ArrowDown' ? 1 : -1)];
    if (next === undefined || !canChangeTab(next, features, scripts.getState().restoring)) return;
    select(next);
    panelRef.current?.querySelector<HTMLElement>(`[role="tab"][data-tab="${next}"]`)?.focus();
  };

  const onBackdropPress = (event: MouseEvent) => {
    if (event.button !== 0) return;
    // No focus change and no text selection under the vanishing backdrop.
    event.preventDefault();
    swallowNextClick(window);
    onClose();
  };

  let body: JSX.Element;
  switch (tab) {
    case 'appearance':
      body = <AppearanceTab preferences={preferences} busy={restoring} />;
      break;
    case 'scripts':
      body = <ScriptsTab scripts={scripts} snippets={snippets} />;
      break;
    case 'import-export':
      body = <ImportExportTab scripts={scripts} />;
      break;
    case 'shortcuts':
      body = (
        <ShortcutsTab
          controller={shortcuts}
          scripts={scripts}
          snippets={snippets}
          liveSendAvailable={features.liveSendEnabled}
        />
      );
      break;
    case 'connect':
      body = cloud ? (
        <ConnectTab
          cloud={cloud.settings}
          actions={cloud.actions}
          keyPrefix={BUILD_SETTINGS.apiKeyPrefix}
          restoring={restoring}
          liveSend={features.liveSendSwitch ? liveSendSettings : undefined}
          restoreDefaults={restoreDefaults}
        />
      ) : (
        <div class="settings-body">
          {features.liveSendSwitch && liveSendSettings && (
            <LiveSendCard settings={liveSendSettings} busy={false} restoring={restoring} alone />
          )}
          {restoreDefaults && <RestoreDefaultsCard restoring={restoring} {...restoreDefaults} />}
        </div>
      );
      break;
    case 'live-send':
      body = liveSendSettings ? (
        <LiveSendTab
          settings={liveSendSettings}
          requestCounter={liveSendRequests}
          initialFilter={showRequests ? 'requests' : undefined}
          onOpenConnect={isTabAvailable('connect', features) ? () => select('connect') : undefined}
        />
      ) : (
        <div class="settings-body" />
      );
      break;
    case 'debug':
      body = <DebugSettingsPanel storage={debugStorage} />;
      break;
  }

  return (
    <div class="settings-overlay">
      <div class="settings-backdrop" onMouseDown={onBackdropPress} />
      <div
        ref={panelRef}
        class={`settings-dialog settings-panel${collapsed ? ' settings-panel-collapsed' : ''}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
      >
        <nav class="settings-sidebar" aria-label="Settings sections">
          <div class="settings-sidebar-brand" aria-hidden={collapsed}>
            Zest
          </div>
          <div class="settings-tabs" role="tablist" aria-orientation="vertical" onKeyDown={onTabKey}>
            {tabs.map((id) => (
              <button
                key={id}
                type="button"
                role="tab"
                class={`settings-tab${id === tab ? ' settings-tab-active' : ''}`}
                aria-selected={id === tab}
                aria-label={collapsed ? SETTINGS_TAB_TITLES[id] : undefined}
                title={collapsed ? SETTINGS_TAB_TITLES[id] : undefined}
                data-tab={id}
                onClick={() => select(id)}
              >
                <LineIcon>{TAB_ICONS[id]}</LineIcon>
                {!collapsed && <span class="settings-tab-label">{SETTINGS_TAB_TITLES[id]}</span>}
              </button>
            ))}
          </div>
          <div class="settings-sidebar-footer">
            <span class="settings-sidebar-name">Zest</span>
            <span class="settings-sidebar-version">{BUILD_SETTINGS.version}</span>
          </div>
        </nav>
        <div
          class={`settings-main${restoring ? ' settings-main-busy' : ''}`}
          role="tabpanel"
          aria-labelledby={titleId}
          aria-busy={restoring}
        >
          <header class="settings-header">
            <h2 id={titleId} class="settings-title">
              {SETTINGS_TAB_TITLES[tab]}
            </h2>
            {accessory && (
              <button type="button" class="settings-info" aria-label={accessory.label} title={accessory.tooltip}>
                <LineIcon>
                  <circle cx="8" cy="8" r="6" />
                  <path d="M8 7.2v4M8 4.8v.1" />
                </LineIcon>
              </button>
            )}
            {tab === 'shortcuts' && registrationIssue && (
              <button
                type="button"
                class="settings-info settings-warning"
                aria-label="Show global shortcut registration warning"
                title="Global shortcut registration issue"
                onClick={() => shortcuts.showRegistrationIssue()}
              >
                <LineIcon>
                  <path d="M8 2.5 14 13H2Z" />
                  <path d="M8 6.5v3M8 11.3v.1" />
                </LineIcon>
              </button>
            )}
          </header>
          {body}
        </div>
        <ToastHost surface="settings" />
      </div>
    </div>
  );
}
