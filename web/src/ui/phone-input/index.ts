export { PhoneInput } from './PhoneInput';
export type { PhoneDetails, PhoneInputProps } from './PhoneInput';
