export { Checkbox } from './Checkbox';
export {
  Field,
  FieldContent,
  FieldDescription,
  FieldError,
  FieldGroup,
  FieldLabel,
  FieldLegend,
  FieldSeparator,
  FieldSet,
  FieldTitle,
  uniqueErrorMessages,
} from './Field';
export type { FieldErrorLike, FieldErrorProps, FieldOrientation, FieldProps } from './Field';
export { Input, Label, Textarea } from './Input';
export { InputGroup, InputGroupAddon, InputGroupButton, InputGroupInput, InputGroupText } from './InputGroup';
export type { InputGroupAddonProps, InputGroupAlign, InputGroupButtonProps, InputGroupButtonSize } from './InputGroup';
export { SegmentedControl } from './SegmentedControl';
export type { SegmentedControlProps, SegmentedOption } from './SegmentedControl';
export {
  Select,
  SelectContent,
  SelectGroup,
  SelectItem,
  SelectLabel,
  SelectSeparator,
  SelectTrigger,
  SelectValue,
} from './Select';
export type { SelectTriggerProps } from './Select';
export { SETTINGS_HIGHLIGHT_MS, SettingsRow, SettingsSection } from './Settings';
export type { SettingsRowProps, SettingsSectionProps } from './Settings';
export { Switch } from './Switch';
export { useSavingForm } from './useSavingForm';
export type { SavingForm } from './useSavingForm';
