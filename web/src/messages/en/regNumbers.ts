export const regNumbers = {
  license: 'Lic. No.',
  narcotics: 'Narc. Lic.',
};
