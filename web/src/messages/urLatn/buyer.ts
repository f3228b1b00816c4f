import type { TranslationCatalogue } from '../types';

export const buyer: NonNullable<TranslationCatalogue['buyer']> = {
  column: 'Buyer',
  editAction: 'Buyer edit karein',
  pickDate: 'Tareekh select karein',
  clearDate: 'Tareekh clear karein',
  fields: {
    name: 'Buyer ka naam',
    namePlaceholder: 'Poora naam',
    phone: 'Phone',
    cnic: 'CNIC',
    idNumber: 'ID number',
    address: 'Pata',
    region: 'Area',
    regionPlaceholder: 'Area select karein',
  },
  extras: {
    doctor: 'Prescribe karne wala',
    rxDate: 'Prescription ki tareekh',
  },
  required: {
    name: 'Buyer ka naam darj karein',
    phone: 'Phone number darj karein',
    cnic: 'ID number darj karein',
    address: 'Pata darj karein',
    region: 'Area select karein',
    doctor: 'Likhein ke kis ne prescribe kiya',
    rxDate: 'Prescription ki tareekh select karein',
  },
  validation: {
    phoneShort: 'Phone number bohat chhota hai',
    idShort: 'ID number bohat chhota hai',
    extraRequired: 'Yeh zaroor bharein',
  },
  sheet: {
    title: 'Buyer details',
    titleRequired: 'Yeh maal kaun le raha hai?',
    subtitle: 'Sirf is bill par darj hoga.',
    requiredBySetting: 'Aap ki dukaan har sale par buyer darj karti hai.',
    seenBefore: 'Pehle yahan se khareed chuka hai',
    recentBuyers: 'Haal hi mein aaye',
    visits: '{n} bills',
    save: 'Details mehfooz karein',
  },
  cart: {
    add: 'Buyer details add karein',
    addRequired: 'Buyer details chahiye',
    remove: 'Buyer details remove karein',
  },
  payment: {
    requiredError: 'Is sale ke liye pehle buyer ki details chahiye.',
  },
};
