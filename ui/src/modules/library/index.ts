export {
  filterNotes,
  groupNotesByAge,
  noteTime,
  noteTitle,
  splitLibraryNotes,
  type LibraryLists,
  type NoteAgeGroup,
  type NoteAgeGroupName,
} from './lists';
export {
  LOCAL_SAVE_FAILED,
  createLocalNotes,
  type LocalNotes,
  type LocalNotesOptions,
  type PersistenceKind,
  type PersistenceReporter,
} from './localNotes';
export { LibraryView, type LibraryMode, type LibraryViewProps } from './LibraryView';
