export const phone = {
  numberPlaceholder: 'Phone number',
  countryLabel: 'Country',
  searchCountry: 'Search countries…',
  fromContacts: 'From contacts',
  invalid: 'That doesn\'t look like a complete phone number.',
};
