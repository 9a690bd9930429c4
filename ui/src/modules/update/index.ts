export {
  APP_UPDATE_REQUIRED_MESSAGE,
  type AppCompatibilityOptions,
  type AppCompatibilityRuntime,
  type AppCompatibilityState,
  appUpdateRequiredError,
  createAppCompatibilityRuntime,
  refreshWhenUpdateRequired,
  requireCompatibleApp,
  UPDATE_AVAILABLE_TOAST_ID,
  UPDATE_REQUIRED_TOAST_ID,
} from './compatibility';
export {
  type AppCompatibilityConnectivity,
  type AppCompatibilityView,
  useAppCompatibility,
} from './useAppCompatibility';
export { type AppCompatibility, type AppDownload, parseAppCompatibility } from '../../model/appCompatibility';
